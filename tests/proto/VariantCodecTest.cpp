/*
 * Checks that VariantCodec can turn a Variant into a wire::Value and back without loss, and that
 * decode refuses wire values it cannot map. Each round trip serializes the encoded message to
 * bytes and parses it into a fresh message before decoding. This way only what survives protobuf
 * serialization reaches decode. The cases cover scalars, arrays with non-zero low bounds and
 * nesting, object handles, and several malformed array and text shapes.
 */
#include <gtest/gtest.h>

#include "proto/VariantCodec.h"

using namespace kv;

namespace {

// One codec handles both directions. A failed parse is only a non-fatal expectation, so decode
// still runs on whatever back holds.
Variant roundTrip(const Variant& v) {
  VariantCodec codec;
  wire::Value w;
  codec.encode(v, &w);
  // Through bytes, as on the wire.
  wire::Value back;
  EXPECT_TRUE(back.ParseFromString(w.SerializeAsString()));
  return codec.decode(back);
}

TEST(VariantCodec, ScalarsKeepTypeAndValue) {
  // Covers Empty and Null as separate types, and an integer beyond 32 bits (1<<40 is
  // 1099511627776). It also covers narrow text, UTF-16 text with a character outside the basic
  // plane, and a date-time given as a fractional number.
  std::vector<Variant> values = {Variant(),
                                 Variant(Null),
                                 Variant(true),
                                 Variant(-42),
                                 Variant(1LL << 40),
                                 Variant(2.5),
                                 Variant("组件"),
                                 Variant(u"元件\U0001F600"),
                                 Variant::dateTime(45000.25)};
  for (const auto& v : values) {
    Variant r = roundTrip(v);
    // Type and value are checked separately, and the type name labels any failure.
    EXPECT_EQ(r.type(), v.type()) << varTypeName(v.type());
    EXPECT_TRUE(r == v) << varTypeName(v.type());
  }
}

TEST(VariantCodec, ArraysKeepBoundsAndNesting) {
  // The test writes to at(0,0) and at(1,7), the two corners of this two-dimensional array.
  Variant grid = Variant::array2(0, 1, 0, 7);
  grid.at(0, 0) = "Pelion";
  grid.at(1, 7) = 3000;
  // The low bound of 1 must survive the trip. Element 3 is never set and must come back Empty.
  Variant outer = Variant::array(1, 3);
  outer[1] = grid;
  outer[2] = Variant::arrayOf({"a", Variant(Null)});
  Variant r = roundTrip(outer);
  ASSERT_EQ(r.lowBound(), 1);
  ASSERT_EQ(r.highBound(), 3);
  EXPECT_EQ(r[1].dimCount(), 2);
  EXPECT_EQ(r[1].at(0, 0).toString(), "Pelion");
  EXPECT_EQ(r[1].at(1, 7).toInt(), 3000);
  EXPECT_TRUE(r[2][1].isNull());
  EXPECT_TRUE(r[3].isEmpty());
}

TEST(VariantCodec, ObjectsNeedAMapping) {
  VariantCodec codec;
  wire::Value w;
  w.mutable_object()->set_handle(7);
  // A handle alone gives this codec nothing to build a Variant from, so decode throws WireError
  // instead of returning a value.
  EXPECT_THROW(codec.decode(w), WireError);
}

TEST(VariantCodec, MalformedValuesAreRefused) {
  VariantCodec codec;
  struct Case {
    const char* what;
    std::function<void(wire::Value&)> build;
  } cases[] = {
      {"three dimensions",
       [](wire::Value& v) {
         auto* a = v.mutable_array();
         // A dims value of 3 must be refused even before any bounds are read.
         a->set_dims(3);
       }},
      {"bounds without elements",
       [](wire::Value& v) {
         auto* a = v.mutable_array();
         a->set_dims(1);
         a->add_low(0);
         // These bounds promise 1000001 elements while none are present, so decode must refuse
         // rather than build the array.
         a->add_high(1000000);
       }},
      {"inverted bounds",
       [](wire::Value& v) {
         auto* a = v.mutable_array();
         a->set_dims(1);
         a->add_low(5);
         // The low bound 5 lies above the high bound 1.
         a->add_high(1);
       }},
      {"missing bounds",
       [](wire::Value& v) {
         auto* a = v.mutable_array();
         // Two dimensions are declared, but only one low and one high bound are given.
         a->set_dims(2);
         a->add_low(0);
         a->add_high(0);
       }},
      {"odd wide text", [](wire::Value& v) { v.set_wide_text("abc"); }},
      {"nested too deeply",
       [](wire::Value& v) {
         wire::Value* cur = &v;
         // Forty one-element arrays, each holding the next as its only item, nest deeper than
         // decode accepts.
         for (int i = 0; i < 40; ++i) {
           auto* a = cur->mutable_array();
           a->set_dims(1);
           a->add_low(0);
           a->add_high(0);
           cur = a->add_items();
         }
       }},
  };
  for (auto& c : cases) {
    // A fresh Value per case keeps the fields of earlier cases out of the next one.
    wire::Value v;
    c.build(v);
    EXPECT_THROW(codec.decode(v), WireError) << c.what;
  }
}

}  // namespace
