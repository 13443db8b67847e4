#!/usr/bin/python3
"""Reads the sample sheet back with xlrd, a reader independent of the writer:
sheet name, titles, cell types, number formats, fonts, column widths and
every row, for .xls at the format's full height and for .xlsx beyond it.

usage: readback.py SAMPLE_TOOL"""
import os
import subprocess
import sys
import tempfile

import xlrd

TITLES = ["序号", "金额", "品名", "日期", "备注", "标记", "编码", "扩展"]
EMPTY, TEXT, NUMBER, DATE, BOOLEAN, BLANK = (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_TEXT,
                                             xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE,
                                             xlrd.XL_CELL_BOOLEAN, xlrd.XL_CELL_BLANK)


def expected(r, c):
    """(type, value, number format) of data row r, column c, as SampleSheet.h writes it."""
    if c == 0:
        return NUMBER, float(r), "0_ "
    if c == 1:
        return NUMBER, r * 1.25 - 1000, "#,##0.00_ "
    if c == 2:
        return TEXT, "物料%d" % r, None
    if c == 3:
        return DATE, float(45000 + r % 1000), "yyyy-mm-dd"
    if c == 4:
        if r % 1000 == 0:
            return TEXT, "长文本" * 2000 + str(r), None
        if r % 2 == 0:
            return BLANK, "", "@"
        return EMPTY, "", None
    if c == 5:
        return (BOOLEAN, int(r % 2 == 0), None) if r % 3 == 0 else (EMPTY, "", None)
    if c == 6:
        return TEXT, "ITEM-%d" % (r % 500), None
    if c == 7:
        return (TEXT, "\U00020000%d" % r, None) if r % 7 == 0 else (EMPTY, "", None)


failures = []


def check(ok, what):
    if not ok and len(failures) < 10:
        failures.append(what)


def read_back(path, data_rows, formatting):
    book = xlrd.open_workbook(path, formatting_info=formatting)
    check(book.nsheets == 1, "one sheet")
    sheet = book.sheet_by_index(0)
    check(sheet.name == "BOMI21", "sheet name %r" % sheet.name)
    check(sheet.nrows == data_rows + 1, "%d rows, not %d" % (sheet.nrows, data_rows + 1))
    check(sheet.row_values(0) == TITLES, "titles %r" % sheet.row_values(0))
    if formatting:
        bold = book.font_list[book.xf_list[sheet.cell_xf_index(0, 0)].font_index]
        check(bold.bold, "bold titles")
        check(sheet.colinfo_map[2].width == 20 * 256, "column width of 品名")
    for r in range(1, sheet.nrows):
        types, values = sheet.row_types(r), sheet.row_values(r)
        types = list(types) + [EMPTY] * (8 - len(types))
        values = list(values) + [""] * (8 - len(values))
        for c in range(8):
            kind, value, fmt = expected(r, c)
            # Blank cells with a style come back as blanks only with formatting.
            if kind == BLANK and not formatting:
                kind = EMPTY
            check(types[c] == kind, "row %d col %d: type %d, not %d" % (r, c, types[c], kind))
            check(values[c] == value, "row %d col %d: %r, not %r" % (r, c, str(values[c])[:40],
                                                                      str(value)[:40]))
            if formatting and fmt is not None:
                xf = book.xf_list[sheet.cell_xf_index(r, c)]
                got = book.format_map[xf.format_key].format_str
                check(got == fmt, "row %d col %d: format %r, not %r" % (r, c, got, fmt))
                if c == 1:
                    colour = book.font_list[xf.font_index].colour_index
                    check((colour == 10) == (value < 0), "row %d: red only when negative" % r)


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        for name, rows, formatting in (("导出.xls", 65535, True), ("导出.xlsx", 70000, False)):
            path = os.path.join(work, name)
            subprocess.run([tool, path, str(rows)], check=True)
            read_back(path, rows, formatting)
    for f in failures:
        print("FAIL:", f)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
