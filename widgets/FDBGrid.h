#pragma once
// The document windows' data grid: records painted in alternating colours
// with the current record in a colour of its own, the empty area below the
// last record painted as further empty rows continuing the alternation, a
// click into that empty area appending a record, and check-box cells drawn
// with the "CHECKED" / "UNCHECKED" pictures.
//
// The empty rows continue from the last record's parity (record n is even
// or odd by its number), whatever part of the grid was painted last. A click
// below the last row appends only when the dataset can be modified, the grid
// is not read-only, inserting is allowed and, for lines, a master record
// exists; an unchanged new record at the end is not followed by another.

#include <QColor>
#include <QObject>

#include "platform/qt/DBGrid.h"

namespace kv {

// Colours in the platform's 0x00BBGGRR form.
class TFDBGridColors : public QObject {
  Q_OBJECT
  Q_PROPERTY(qlonglong EvenRecColor READ evenRecColor WRITE setEvenRecColor)
  Q_PROPERTY(qlonglong OddRecColor READ oddRecColor WRITE setOddRecColor)
  Q_PROPERTY(qlonglong FocusRecColor READ focusRecColor WRITE setFocusRecColor)

 public:
  explicit TFDBGridColors(QObject* parent = nullptr) : QObject(parent) {}

  qlonglong evenRecColor() const { return even_; }
  void setEvenRecColor(qlonglong c);
  qlonglong oddRecColor() const { return odd_; }
  void setOddRecColor(qlonglong c);
  qlonglong focusRecColor() const { return focus_; }
  void setFocusRecColor(qlonglong c);

  static QColor toColor(qlonglong bgr);

 signals:
  void changed();

 private:
  qlonglong even_ = 15202766;  // 0xE7F9CE
  qlonglong odd_ = 0xECFFFB;
  qlonglong focus_ = 15916215;  // 0xF2DCB7
};

class TFDBGrid : public DBGrid {
  Q_OBJECT
  Q_PROPERTY(bool GrawGridInBlank READ grawGridInBlank WRITE setGrawGridInBlank)

 public:
  explicit TFDBGrid(QWidget* parent = nullptr);

  TFDBGridColors* gridColors() const { return colors_; }
  bool grawGridInBlank() const { return blank_; }
  void setGrawGridInBlank(bool on);

  // Colour of a record row by its number (1-based).
  QColor recordColor(int recNo) const;
  // Colour of the k-th empty row below the last record (k from 0).
  QColor emptyRowColor(int k) const;
  // Empty rows that fit below the drawn rows.
  int emptyRowCount() const;
  // Height of the drawn rows in the viewport.
  int drawnHeight() const;

  void cellColors(const CellState& cell, QColor& background, QColor& text,
                  QFont& font) const override;
  void paintCheckBox(QPainter* p, const QRect& cell, bool checked) const override;

  // The click into the empty area at a viewport point; true when it counted.
  bool clickInBlank(const QPoint& at);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  TFDBGridColors* colors_;
  bool blank_ = true;
  QPixmap checked_, unchecked_;
  void paintEmptyRows();
};

}  // namespace kv
