/*
 * Exercises DataPacket's binary form and ClientDataSet loading from it. It covers round trips of
 * metadata, nested and delta rows, and refusal of malformed shapes, truncated, corrupted or
 * randomly damaged bytes, and values that do not fit their field; a refused load must leave the
 * data set closed. The helpers rely on this layout: a header before byte 16 with the payload
 * length at bytes 8 to 15, then the payload, then a 4-byte checksum over the payload.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "FakeProvider.h"
#include "platform/dataset/ClientDataSet.h"

namespace kv {
namespace {

// Bitwise CRC-32 with an all-ones start: each bit is shifted out, the reflected polynomial is
// XORed in when that bit was set, and the result is inverted at the end.
uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

// Re-seals a packet whose payload was changed on purpose, so the structural
// checks (not the checksum) have to catch it.
void reseal(std::vector<uint8_t>& b) {
  // The checksum covers byte 16 up to the last four bytes and is stored in those four, low byte
  // first.
  uint32_t c = crc32(b.data() + 16, b.size() - 20);
  for (int i = 0; i < 4; ++i) b[b.size() - 4 + i] = static_cast<uint8_t>(c >> (8 * i));
}

TEST(DataPacket, RoundTripKeepsMetadataRowsAndNestedRows) {
  // Three heads with two lines each make 3 + 3*2 = 9 rows in all, which totalRows must report.
  DataPacket pk = test::documentPacket(3, 2);
  pk.properties.push_back({"RecordCount", Variant(3)});
  pk.rows[1].values[2] = Variant(Null);
  pk.rows[2].values[2] = Variant(u"宽字");
  pk.complete = false;
  DataPacket back = DataPacket::deserialize(pk.serialize());
  EXPECT_EQ(back.fields, pk.fields);
  EXPECT_FALSE(back.complete);
  ASSERT_EQ(back.rows.size(), 3u);
  EXPECT_EQ(back.rows[0].values[0].toString(), "H0");
  EXPECT_TRUE(back.rows[1].values[2].isNull());
  EXPECT_EQ(back.rows[2].values[2].toString(), "宽字");
  ASSERT_EQ(back.rows[2].nested[0].size(), 2u);
  // The second line of the third head holds 1.5 * (1 + 1) = 3.0.
  EXPECT_DOUBLE_EQ(back.rows[2].nested[0][1].values[2].toFloat(), 3.0);
  EXPECT_EQ(back.totalRows(), 9u);
  ASSERT_EQ(back.properties.size(), 1u);
  EXPECT_EQ(back.properties[0].second.toInt(), 3);
}

// Both levels carry their own status and row id, and original holds a before-image with one value
// changed.
TEST(DataPacket, DeltaCarriesStatusIdsAndOriginals) {
  DataPacket pk = test::documentPacket(1, 1);
  pk.isDelta = true;
  pk.rows[0].status = UpdateStatus::Modified;
  pk.rows[0].rowId = 5;
  pk.rows[0].original = pk.rows[0].values;
  pk.rows[0].original[1] = Variant("OLD");
  pk.rows[0].nested[0][0].status = UpdateStatus::Inserted;
  pk.rows[0].nested[0][0].rowId = 6;
  DataPacket back = DataPacket::deserialize(pk.serialize());
  EXPECT_TRUE(back.isDelta);
  EXPECT_EQ(back.rows[0].status, UpdateStatus::Modified);
  EXPECT_EQ(back.rows[0].rowId, 5u);
  EXPECT_EQ(back.rows[0].original[1].toString(), "OLD");
  EXPECT_EQ(back.rows[0].nested[0][0].status, UpdateStatus::Inserted);
  EXPECT_EQ(back.rows[0].nested[0][0].rowId, 6u);
}

TEST(DataPacket, MalformedShapeIsRefusedBeforeSerializing) {
  DataPacket pk = test::documentPacket(1, 1);
  // One value fewer than there are fields is caught by serialize, and a DataSet field without its
  // nested list is caught by validate.
  pk.rows[0].values.pop_back();
  EXPECT_THROW(pk.serialize(), DataPacketError);
  DataPacket pk2 = test::documentPacket(1, 1);
  pk2.rows[0].nested.clear();
  EXPECT_THROW(pk2.validate(), DataPacketError);
}

TEST(DataPacket, EveryTruncationIsRefusedAndLeavesTheDataSetClosed) {
  auto bytes = test::documentPacket(4, 3).serialize();
  ClientDataSet ds("cdsMain");
  // Tries every prefix, from empty up to one byte short of the whole packet.
  for (size_t n = 0; n < bytes.size(); ++n) {
    ds.loadFromBytes(bytes);  // open with good data first: a bad load must close it
    ASSERT_TRUE(ds.active());
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(ds.loadFromBytes(cut), DataPacketError) << "length " << n;
    EXPECT_FALSE(ds.active()) << "length " << n;
  }
}

TEST(DataPacket, CorruptionIsRefusedWithAClearMessage) {
  const auto good = test::documentPacket(2, 2).serialize();
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* message;
  };
  // Each case spoils a good copy and expects a DataPacketError whose text contains the given
  // words. The last two cases reseal, so the checksum passes and a structural check has to catch
  // the damage.
  const Case cases[] = {
      {"flipped payload byte", [](auto& b) { b[40] ^= 0x5A; }, "checksum"},
      {"bad signature", [](auto& b) { b[0] = 'X'; }, "not a data packet"},
      {"other version", [](auto& b) { b[4] = 9; }, "version 9"},
      {"trailing bytes", [](auto& b) { b.push_back(0); }, "after its end"},
      {"length beyond the data",
       [](auto& b) {
         // Setting the two low length bytes to 0xFF claims far more payload than follows.
         b[8] = 0xFF;
         b[9] = 0xFF;
       },
       "truncated"},
      {"unknown field type behind a valid checksum",
       [](auto& b) {
         // First field: count(1) name-length(1) "CC001"(5) then the type byte.
         b[16 + 1 + 1 + 5] = 200;
         reseal(b);
       },
       "unknown type 200"},
      {"row count larger than the data behind a valid checksum",
       [&](auto& b) {
         // Replace the payload by metadata only plus a huge row count.
         DataPacket empty = test::documentPacket(0, 0);
         b = empty.serialize();
         // The four bytes go just before the checksum, so the byte nine from the end is then the
         // old one-byte row count, which is erased. The length at bytes 8 to 15 is then rewritten
         // as size minus 20.
         b.insert(b.end() - 4, {0xFF, 0xFF, 0xFF, 0x7F});
         b.erase(b.end() - 9);  // drop the real (zero) row count
         uint64_t len = b.size() - 20;
         for (int i = 0; i < 8; ++i) b[8 + i] = static_cast<uint8_t>(len >> (8 * i));
         reseal(b);
       },
       "truncated or corrupted"},
  };
  for (const auto& c : cases) {
    auto b = good;
    c.spoil(b);
    ClientDataSet ds;
    try {
      ds.loadFromBytes(b);
      // Reaching this point means the bytes loaded, which counts as a failure.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const DataPacketError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
    }
    // Each case builds its own data set, which must not be active after the refusal.
    EXPECT_FALSE(ds.active()) << c.name;
  }
}

// Random damage behind a valid checksum: every outcome is either a clean
// load or a DataPacketError, never a crash or another kind of error.
TEST(DataPacket, RandomDamageNeverGetsPastTheChecks) {
  DataPacket pk = test::documentPacket(3, 2);
  // A Variant column holding an array adds array and wide-string encodings to what the damage can
  // hit.
  pk.fields.push_back({"V", FieldType::Variant, 0, 0, {}});
  for (auto& r : pk.rows) r.values.push_back(Variant::arrayOf({Variant(1), Variant(u"w")}));
  const auto good = pk.serialize();
  // The fixed seed makes the 3000 damaged packets the same on every run.
  std::mt19937 rng(7);
  int refused = 0;
  for (int i = 0; i < 3000; ++i) {
    auto b = good;
    int flips = 1 + static_cast<int>(rng() % 4);
    // Only payload bytes between the header and the checksum change, and resealing afterwards
    // keeps the checksum from catching any of it.
    for (int k = 0; k < flips; ++k) b[16 + rng() % (b.size() - 20)] = static_cast<uint8_t>(rng());
    reseal(b);
    ClientDataSet ds;
    try {
      ds.loadFromBytes(b);
      EXPECT_TRUE(ds.active());
    } catch (const DataPacketError&) {
      ++refused;
      EXPECT_FALSE(ds.active());
    }
  }
  // At least one refusal shows that the structural checks fired at all.
  EXPECT_GT(refused, 0);
}

TEST(DataPacket, ValueThatDoesNotFitItsFieldIsRefused) {
  DataPacket pk = test::documentPacket(2, 0);
  // FLAG becomes an Integer field while row 1 holds text, and the error must name both the row and
  // the field.
  pk.fields[3].type = FieldType::Integer;  // FLAG as integer
  pk.rows[1].values[3] = Variant("not a number");
  ClientDataSet ds;
  try {
    ds.loadFromPacket(pk);
    ADD_FAILURE() << "accepted";
  } catch (const DataPacketError& e) {
    EXPECT_NE(std::string(e.what()).find("row 1"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("FLAG"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(ds.active());
}

// Rows keep only what they hold; every kind of value, empty or not, must
// read back as it was, in small rows, across 64 columns and above 64 KB.
TEST(DataPacket, EveryKindOfValueReadsBackFromAWideRow) {
  struct Case {
    FieldType type;
    Variant value;
  };
  // The cases include null and empty strings, zero and negative zero, both booleans, day zero, and
  // Variant arrays.
  const std::vector<Case> cases = {
      {FieldType::String, Variant(Null)},          {FieldType::String, Variant("")},
      {FieldType::String, Variant("料号")},        {FieldType::Integer, Variant(0)},
      {FieldType::LargeInt, Variant(-7LL)},        {FieldType::Float, Variant(0.0)},
      {FieldType::Float, Variant(-0.0)},           {FieldType::Float, Variant(2.5)},
      {FieldType::Boolean, Variant(false)},        {FieldType::Boolean, Variant(true)},
      {FieldType::DateTime, Variant::dateTime(0)}, {FieldType::Date, Variant::dateTime(45000)},
      {FieldType::Variant, Variant("")},           {FieldType::Variant, Variant::arrayOf({1, "a"})},
      {FieldType::Float, Variant(Null)},
  };
  // Rows of 1-, 2- and 4-byte offsets.
  for (auto [copies, memo] : {std::pair{1, 10}, std::pair{5, 300}, std::pair{5, 70000}}) {
    // One copy gives 15 + 1 columns and five copies give 75 + 1, beyond 64; the 70000-character
    // memo pushes the last row above 64 KB.
    DataPacket pk;
    PacketRow row;
    for (int copy = 0; copy < copies; ++copy)
      for (const auto& c : cases) {
        pk.fields.push_back({"F" + std::to_string(pk.fields.size()), c.type, 0, 0, {}});
        row.values.push_back(c.value);
      }
    pk.fields.push_back({"MEMO", FieldType::Memo, 0, 0, {}});
    row.values.push_back(Variant(std::string(static_cast<size_t>(memo), 'x')));
    pk.rows.push_back(row);
    ClientDataSet ds;
    ds.loadFromPacket(pk);
    auto check = [&](const char* when) {
      // The condition i + 1 < size skips MEMO, which is checked by length instead. Nullness is
      // compared before values, since an empty value must not read back as null or the other way
      // round.
      for (size_t i = 0; i + 1 < pk.fields.size(); ++i) {
        const Variant& want = row.values[i];
        Variant got = ds.fields()[i]->value();
        SCOPED_TRACE(std::string(when) + " column " + std::to_string(i));
        EXPECT_EQ(got.isNull(), want.isNull());
        if (!want.isNull()) {
          EXPECT_TRUE(got == want) << got.toString();
        }
      }
      EXPECT_EQ(ds.fieldByName("MEMO").asString().size(), static_cast<size_t>(memo));
    };
    check("loaded");
    // Column 6 is the -0.0 Float case, and its sign must survive the load.
    EXPECT_TRUE(std::signbit(ds.fields()[6]->asFloat()));
    ds.edit();
    // Column 1 goes from empty to text and column 2 from text to empty, so both directions of a
    // change in stored size are checked after post.
    ds.fields()[1]->setValue(Variant("now stored"));
    row.values[1] = Variant("now stored");
    ds.fields()[2]->setValue(Variant(""));
    row.values[2] = Variant("");
    ds.post();
    check("edited");
  }
}

TEST(DataPacket, ObjectReferencesCannotTravel) {
  DataPacket pk;
  pk.fields = {{"V", FieldType::Variant, 0, 0, {}}};
  PacketRow r;
  // Even an empty object reference is an object Variant, and serialize refuses it.
  r.values = {Variant(std::shared_ptr<Dispatch>())};
  pk.rows.push_back(r);
  ASSERT_TRUE(pk.rows[0].values[0].isObject());
  EXPECT_THROW(pk.serialize(), DataPacketError);
}

TEST(DataPacket, DataSetSavesWhatItShows) {
  ClientDataSet ds;
  ds.loadFromPacket(test::documentPacket(3, 2));
  ds.edit();
  // The first head is changed and the second deleted, leaving 3 - 1 = 2 records. The copy reads
  // the change as plain data with no pending changes.
  ds.fieldByName("CC003").setAsString("changed");
  ds.post();
  ds.next();
  ds.deleteRecord();
  ClientDataSet copy;
  copy.loadFromBytes(ds.saveToBytes());
  EXPECT_EQ(copy.recordCount(), 2);
  EXPECT_EQ(copy.fieldByName("CC003").asString(), "changed");
  EXPECT_EQ(copy.changeCount(), 0);
}

}  // namespace
}  // namespace kv
