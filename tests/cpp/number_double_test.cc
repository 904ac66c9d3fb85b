// Conversions between decimals and doubles. The tables were produced by a separate
// reference written with exact rational arithmetic, following the conversion rules step
// by step (including the digit-by-digit half-up rounding of double to decimal).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "number/number.h"

namespace vorelm {
namespace {

// Parses a table literal. On failure it records a non-fatal failure and returns a default Decimal,
// so the remaining rows still run.
Decimal dec(const char* text) {
  auto d = Decimal::from_text(text);
  if (!d) ADD_FAILURE() << "bad test literal " << text;
  return d.value_or(Decimal());
}

// A decimal literal and the exact bits its to_double must produce.
struct ToDoubleCase {
  const char* decimal;
  double expected;
};

// The rows cover both signs, a zero written with a minus sign, and values from a single unit in
// the 28th decimal place up to 29 integer digits. Expected values are hex floats, so no decimal
// parsing enters the expectation itself.
const ToDoubleCase kToDoubleCases[] = {
    {"1.5", 0x1.8000000000000p+0},
    {"0.1", 0x1.999999999999ap-4},
    {"1.1", 0x1.199999999999ap+0},
    {"-123.456", -0x1.edd2f1a9fbe77p+6},
    {"0.0000000000000000000000000001", 0x1.fb0f6be50601ap-94},
    {"79228162514264337593543950335", 0x1.0000000000000p+96},
    {"7.9228162514264337593543950335", 0x1.fb0f6be506019p+2},
    {"792281625142643.37593543950335", 0x1.6849b86a12b9bp+49},
    {"0.3333333333333333333333333333", 0x1.5555555555556p-2},
    {"-0.00000", -0x0.0p+0},
    {"9007199254740993", 0x1.0000000000000p+53},
    {"0.123456789012345678901234567", 0x1.f9add3746f65fp-4},
    {"42515312911939015909534382.870", 0x1.1957bdd965d5ap+85},
    {"411892729.1253286809188184989", 0x1.88cfbf920158ap+28},
    {"1.6531", 0x1.a7318fc504817p+0},
    {"-0.0000276615110196626", -0x1.d01549020a848p-16},
    {"0.000130912300136", 0x1.128b0186fd688p-13},
    {"-699730249364483079298.3821", -0x1.2f75a9d3bcec2p+69},
    {"59042744914.32800188093540394", 0x1.b7e7194a4a7f0p+35},
    {"0.020202815918305868995228615", 0x1.4b00c069ffb43p-6},
    {"10033721003.03126", 0x1.2b07375584005p+33},
    {"0.000000000000003662012810", 0x1.07e0368dc4bddp-48},
    {"0.00000000000014066991733093", 0x1.3cc2afb603555p-43},
    {"-51334771970485181.17293553979", -0x1.6cc167ffda578p+55},
    {"0.0003148193796722668", 0x1.4a1caf0995081p-12},
    {"351026801172101.42303336448", 0x1.3f41cbca5e857p+48},
    {"112892818246.2556222610", 0x1.a48efb3464170p+36},
    {"-0.0000000021791", -0x1.2b7e43e560a7dp-29},
    {"0.00000000056489399136367", 0x1.368dc2f3bb201p-31},
    {"-192029335261808944322.87", -0x1.4d1e27e02dd08p+67},
    {"0.000000133059400854", 0x1.1dbe2de0d56f2p-23},
    {"-395968268656.99057368094", -0x1.70c63125c3f66p+38},
    {"0.0000000000000000000001683", 0x1.96eca78096d2ap-73},
    {"-93146633.7293", -0x1.6353826eacd9fp+26},
    {"277323033978.086870", 0x1.0246f6b5e858fp+38},
    {"772941723.7791683566", 0x1.70913cde3bbcap+29},
    {"206337486408447.4", 0x1.7753612995fedp+47},
    {"0.00000000000000000903292333", 0x1.4d418c7b00427p-57},
    {"0.0000000000000000002192782745", 0x1.02e0cabbfbbdfp-62},
    {"-0.003249390325083290365766", -0x1.a9e7725b394cep-9},
    {"157634.9207258752815017951", 0x1.33e175da58717p+17},
    {"0.0000000032379155", 0x1.bd04061419838p-29},
    {"-3813.298", -0x1.dca989374bc6ap+11},
    {"1379845337255011772.23826732", 0x1.3263206041066p+60},
    {"9933279482.12", 0x1.2808e87d0f5c3p+33},
    {"0.0000000000000021164779806", 0x1.3104415ac94d9p-49},
    {"0.0000000653891481261253999057", 0x1.18d820f228851p-24},
    {"0.160270912852", 0x1.483c1dc998624p-3},
    {"9370589357567.5566699501230", 0x1.10b854ccbff1dp+43},
    {"-0.0000043209029510048589976111", -0x1.21f88c26032c0p-18},
    {"2986077.7858", 0x1.6c82ee495182bp+21},
    {"-63665969.387097213113191", -0x1.e5bb98b18c66cp+25},
    {"150741933610375.3320161409", 0x1.1232aecfab0ebp+47},
    {"0.00041674717829", 0x1.b4fdb805f68cbp-12},
    {"0.0000000000077451", 0x1.1081a8b0cf287p-37},
    {"-25683786215273834408074.09", -0x1.5c1488a710a5dp+74},
    {"0.0000002448911834276905612433", 0x1.06f32d09b99e1p-22},
    {"0.000000000000000000000000529", 0x1.476f655c5470ep-81},
    {"0.00000002124342557", 0x1.6cf592decabffp-26},
    {"8455251233203971.97", 0x1.e0a01963de704p+52},
    {"1552452476663029.18", 0x1.60fca099bd3d4p+50},
    {"-0.0000004102703307715366098", -0x1.b8863ff322accp-22},
};

// Each row is parsed, converted and compared bit for bit. A mismatch prints both values as hex
// floats, so a last-bit difference is visible.
TEST(DecimalDouble, ToDoubleFollowsTheSplitAndRoundRule) {
  for (const auto& c : kToDoubleCases) {
    double got = dec(c.decimal).to_double();
    // Bit equality: also tells -0.0 from 0.0.
    EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(c.expected))
        << c.decimal << ": got " << std::hexfloat << got << " want " << c.expected;
  }
}

// The conversion steps written out literally, on a 128-bit magnitude, as the reference
// for the shortcuts the library takes (an exact quotient for small magnitudes, whole
// blocks of stored values at once).
double literal_steps(unsigned __int128 m, uint32_t s, bool negative) {
  // The value m / 10^s is split into a whole part q and a fraction f, each rounded to double.
  // Unless f is zero, (q + f) * 10^s is rounded to an integer and divided by 10^s again.
  double result;
  if (s == 0) {
    // Scale 0 has no fraction, so the magnitude is rounded only once.
    result = double(m);
  } else {
    // The power is built in 128 bits because 10^s leaves the 64-bit range from s = 20 on.
    unsigned __int128 p = 1;
    for (uint32_t i = 0; i < s; ++i) p *= 10;
    double q = double(m / p);
    double f = double(m % p) / double(p);
    double t = double(p);  // 10^s correctly rounded
    // Worked example: m = 15, s = 1 gives p = 10, q = 1 and f = 0.5. Then (0.5 + 1) * 10 = 15
    // rounds to 15, and 15 / 10 = 1.5.
    result = f == 0 ? q : std::round((f + q) * t) / t;
  }
  // The sign is applied after rounding, so a zero magnitude with negative set gives -0.0.
  return negative ? -result : result;
}

// Magnitudes around every power of two up to 2^64 (the shortcut ends at 2^50) and spread
// at random in between, at every scale.
std::vector<uint64_t> conversion_magnitudes() {
  // Hand-picked small values come first, including fifteen nines.
  std::vector<uint64_t> magnitudes = {0, 1, 5, 9, 10, 11, 99, 101, 12345, 999999999999999ULL};
  // Five neighbours of each power 2^1 to 2^63 are added; even 2^63 + 3 fits in uint64.
  for (int bit = 1; bit < 64; ++bit)
    for (int64_t delta : {-3, -1, 0, 1, 3}) magnitudes.push_back((uint64_t(1) << bit) + uint64_t(delta));
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (int i = 0; i < 4000; ++i) {
    // This is one xorshift step.
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    // Shifting right by the state's own low six bits varies the bit length from 64 down to 1, so
    // both short and long magnitudes appear.
    magnitudes.push_back(state >> (state % 64));
  }
  return magnitudes;
}

TEST(DecimalDouble, ScaledConversionEqualsTheLiteralSteps) {
  const std::vector<uint64_t> magnitudes = conversion_magnitudes();
  // Every scale from 0 through kMaxScale is combined with each magnitude and both signs, which is
  // 10 + 315 + 4000 magnitudes, times two signs, per scale.
  for (uint32_t s = 0; s <= Decimal::kMaxScale; ++s) {
    for (uint64_t m : magnitudes) {
      for (bool negative : {false, true}) {
        // The reference bits are computed first, so a mismatch can report the magnitude, scale and
        // sign.
        const uint64_t want = std::bit_cast<uint64_t>(literal_steps(m, s, negative));
        ASSERT_EQ(std::bit_cast<uint64_t>(Decimal::scaled_to_double(m, negative, s)), want)
            << m << " at scale " << s << (negative ? " negative" : "");
        // from_magnitude_scaled may decline a magnitude. Only the magnitudes it accepts are
        // checked, and they must convert to the same bits as the scalar path.
        if (auto d = Decimal::from_magnitude_scaled(m, negative, s)) {
          ASSERT_EQ(std::bit_cast<uint64_t>(d->to_double()), want) << m << " at scale " << s;
        }
      }
    }
  }
  // Scale 29 does not convert; it yields NaN.
  EXPECT_TRUE(std::isnan(Decimal::scaled_to_double(1, false, 29)));
}

TEST(DecimalDouble, ArraysConvertLikeSingleValues) {
  // Blocks of small values, blocks with one value past the shortcut, and the extremes.
  std::vector<int64_t> values;
  for (uint64_t m : conversion_magnitudes()) {
    // Halving keeps each magnitude within int64.
    values.push_back(int64_t(m >> 1));
    // The negative entries are shifted by 14, so their magnitudes stay near or below 2^50.
    values.push_back(-int64_t(m >> 14));
  }
  // The int64 extremes are included; the minimum's magnitude, 2^63, can only be held after an
  // unsigned negation.
  values.push_back(std::numeric_limits<int64_t>::min());
  values.push_back(std::numeric_limits<int64_t>::max());
  // A ramp of 3000 values from -1000000 in steps of 7919 fills whole blocks with small magnitudes.
  for (size_t i = 0; i < 3000; ++i) values.push_back(int64_t(i * 7919) - 1000000);
  // Scales 19 and 20 sit on either side of the point where 10^s leaves 64 bits. Scale 29 checks
  // that the array path gives NaN wherever the scalar path does.
  for (uint32_t s : {0u, 1u, 2u, 6u, 18u, 19u, 20u, 28u, 29u}) {
    std::vector<double> out(values.size());
    // All values are converted at once at scale s, and each output is then compared with the
    // scalar conversion of the same value.
    Decimal::scaled_to_doubles(values.data(), values.size(), s, out.data());
    for (size_t i = 0; i < values.size(); ++i) {
      const int64_t v = values[i];
      // Negating in unsigned arithmetic is defined for INT64_MIN, where -v would overflow.
      const uint64_t m = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
      ASSERT_EQ(std::bit_cast<uint64_t>(out[i]), std::bit_cast<uint64_t>(Decimal::scaled_to_double(m, v < 0, s)))
          << v << " at scale " << s;
    }
  }
}

struct FromDoubleCase {
  double value;
  std::optional<const char*> expected;  // empty: NaN
};

// The trailing comments give each double in its shortest decimal form. Every row with a magnitude
// of 2^96 or more expects NaN. Tiny values below 1e-28 print "0" even when negative. Other values
// come back rounded, for example 0.30000000000000004 as 0.3.
const FromDoubleCase kFromDoubleCases[] = {
    {0x1.999999999999ap-4, "0.1"},  // 0.1
    {0x1.5555555555555p-2, "0.3333333333333333"},  // 0.3333333333333333
    {0x1.5555555555555p-1, "0.666666666666667"},  // 0.6666666666666666
    {0x1.3333333333333p-3, "0.15"},  // 0.15
    {0x1.8000000000000p+0, "1.5"},  // 1.5
    {0x1.edd2f1a9fbe77p+6, "123.456"},  // 123.456
    {0x1.ad7f29abcaf48p-24, "0.0000001"},  // 1e-07
    {0x0.0000000000001p-1022, "0"},  // 5e-324
    {0x1.4484bfeebc2a0p-100, "0"},  // 1e-30
    {0x1.fb0f6be506019p-94, "0.0000000000000000000000000001"},  // 1e-28
    {0x1.fb0f6be506019p-95, "0"},  // 5e-29
    {0x1.f0eb45e590204p-95, "0"},  // 4.9e-29
    {0x1.0000000000000p+52, "4503599627370496"},  // 4503599627370496.0
    {0x1.0000000000000p+96, std::nullopt},  // 7.922816251426434e+28
    {0x1.0000000000000p+95, "39614081257132168796771975168"},  // 3.961408125713217e+28
    {0x1.0000000000000p+96, std::nullopt},  // 7.922816251426434e+28
    {0x1.5af1d78b58c40p+66, "100000000000000000000"},  // 1e+20
    {0x1.027e72f1f1281p+93, "9999999999999999583119736832"},  // 1e+28
    {0x1.78c29c3f35ba2p+23, "12345678.12345678"},  // 12345678.12345678
    {0x1.3333333333334p-2, "0.3"},  // 0.30000000000000004
    {0x1.fffffffffffffp+1023, std::nullopt},  // 1.7976931348623157e+308
    {0x1.f99999999999ap+2, "7.9"},  // 7.9
    {0x1.0000000000000p+3, "8"},  // 8.0
    {0x1.0000000000000p-1, "0.5"},  // 0.5
    {0x1.0000000000000p-2, "0.25"},  // 0.25
    {0x1.f75104d551d69p-16, "0.00003"},  // 3e-05
    {0x1.0cccccccccccdp+0, "1.05"},  // 1.05
    {0x1.5666666666666p+1, "2.675"},  // 2.675
    {-0x1.999999999999ap-4, "-0.1"},  // -0.1
    {-0x1.5555555555555p-2, "-0.3333333333333333"},  // -0.3333333333333333
    {-0x1.5555555555555p-1, "-0.666666666666667"},  // -0.6666666666666666
    {-0x1.3333333333333p-3, "-0.15"},  // -0.15
    {-0x1.8000000000000p+0, "-1.5"},  // -1.5
    {-0x1.edd2f1a9fbe77p+6, "-123.456"},  // -123.456
    {0x1.1ea242bc11641p+3, "8.95730721218127"},  // 8.957307212181265
    {0x1.67db1769981a3p+31, "3018689460.797075"},  // 3018689460.797075
    {0x1.4da15b4d4b4c8p-104, "0"},  // 6.425485839826166e-32
    {-0x1.106a4d2dab869p-95, "0"},  // -2.686221661748289e-29
    {0x1.104b88bf7a7fdp-110, "0"},  // 8.194081262862046e-34
    {-0x1.a0963d826ab69p-44, "-0.000000000000092500868311603"},  // -9.250086831160303e-14
    {-0x1.29b01f66afe22p+47, "-163655697258481.1"},  // -163655697258481.06
    {-0x1.68033c6c6fb7dp-34, "-0.000000000081857397331227"},  // -8.1857397331227e-11
    {-0x1.40ca11561728bp+46, "-88177898784202.2"},  // -88177898784202.17
    {-0x1.dad4246bf7b3dp+105, std::nullopt},  // -7.523960777007089e+31
    {0x1.2624b6b1f736dp-42, "0.0000000000002612518314634742"},  // 2.612518314634742e-13
    {0x1.b979a04957513p+112, std::nullopt},  // 8.954178849140112e+33
    {0x1.0debcf983699cp+107, std::nullopt},  // 1.7108284528077353e+32
    {0x1.fa70f8bf762bcp-114, "0"},  // 9.525102111858401e-35
    {0x1.81a42d030cfccp-120, "0"},  // 1.1332979587418524e-36
    {-0x1.4590592839853p-78, "-0.0000000000000000000000042078"},  // -4.2078142733664745e-24
    {0x1.3acab2e2e19b3p-77, "0.0000000000000000000000081372"},  // 8.137177106428495e-24
    {-0x1.2e299341bda5fp+108, std::nullopt},  // -3.830363517961312e+32
    {-0x1.24e4a7ed511efp-57, "-0.0000000000000000079388857511"},  // -7.938885751128173e-18
    {0x1.b65568145dd46p+107, std::nullopt},  // 2.778269378523681e+32
    {-0x1.eb6af1eba0bb8p+22, "-8051388.48010533"},  // -8051388.480105333
    {0x1.abccf9c828f09p-110, "0"},  // 1.2873658626677331e-33
    {-0x1.ba6c957f494c6p+128, std::nullopt},  // -5.880825743613469e+38
    {-0x1.2b78a0dfdd96ep+90, "-1448153886611942413275496448"},  // -1.4481538866119424e+27
    {-0x1.19ca1da862790p-4, "-0.068796268320652"},  // -0.068796268320652
    {-0x1.ebc21d289211cp+57, "-276835288110867328"},  // -2.7683528811086733e+17
    {0x1.43ac752c325b4p-31, "0.000000000588758963044982"},  // 5.887589630449824e-10
    {-0x1.cbc159e18df24p-31, "-0.00000000083628997840846"},  // -8.362899784084604e-10
    {0x1.0834599332eb8p-11, "0.000503930076229029"},  // 0.0005039300762290288
    {0x1.cae3fcfa35634p+8, "458.890578878435"},  // 458.89057887843524
    {0x1.6d9b15ad2334ep-16, "0.00002179180380728072"},  // 2.179180380728072e-05
    {-0x1.8c9f88325b097p-104, "0"},  // -7.638684434900758e-32
    {-0x1.860912f136224p+42, "-6700757927128.54"},  // -6700757927128.535
    {-0x1.5c03f589575a8p+9, "-696.03093067899"},  // -696.0309306789904
    {-0x1.53944a2b7af0ep+70, "-1566032910465113784320"},  // -1.5660329104651138e+21
    {0x1.12bf001d594bdp-104, "0"},  // 5.291417324256263e-32
    {0x1.c81c34bb7c1f9p+108, std::nullopt},  // 5.781883429807097e+32
    {-0x1.476ded4e011f8p-2, "-0.319755275617609"},  // -0.31975527561760897
    {0x1.d7d971546bf77p+10, "1887.397542100369"},  // 1887.3975421003686
    {0x1.24c2124071966p+112, std::nullopt},  // 5.937839516431886e+33
    {0x1.1a6f2690933a3p-107, "0"},  // 6.799355610250828e-33
    {-0x1.bcfcb77c7d977p-25, "-0.0000000518033251607111"},  // -5.180332516071107e-08
    {-0x1.6cfb4786aca46p-107, "0"},  // -8.786611448055606e-33
    {0x1.e21ca0ecba0dap-6, "0.02942577090553376"},  // 0.029425770905533756
    {-0x1.321bb05d062bdp+55, "-43080893581170152"},  // -4.308089358117015e+16
    {0x1.711c4243cf395p+29, "774080584.476184"},  // 774080584.4761835
    {-0x1.2a65ee7783076p+13, "-9548.74143888823"},  // -9548.741438888228
    {-0x1.40ef244116caap+61, "-2890717809193079808"},  // -2.89071780919308e+18
    {-0x1.cce777d15bd24p+125, std::nullopt},  // -7.658084110365362e+37
    {-0x1.7690ece4ac5d0p-111, "0"},  // -5.635844503606411e-34
    {-0x1.36ee94cabe4ecp-14, "-0.0000741319555962632"},  // -7.413195559626316e-05
    {-0x1.c10cfe84c1cfep-33, "-0.0000000002042046429075346"},  // -2.042046429075346e-10
    {-0x1.1c358bdac980bp+76, "-83883739759972286726144"},  // -8.388373975997229e+22
    {-0x1.178b38e24023ap+54, "-19671148733139176"},  // -1.9671148733139176e+16
    {0x1.0148d700c1328p-17, "0.00000766767652883025"},  // 7.66767652883025e-06
    {0x1.4b0abd0527d33p+49, "727968939397030"},  // 727968939397030.4
    {0x1.15055e8fe50bep-18, "0.000004127934189930038"},  // 4.127934189930038e-06
    {0x1.1d81394801a42p+15, "36544.61187749032"},  // 36544.611877490315
    {0x1.5d38a032bd34ep+26, "91546240.7927983"},  // 91546240.79279825
    {-0x1.f823fc61dee84p-71, "-0.0000000000000000000008340306"},  // -8.340306106773358e-22
    {0x1.fbac538ef34d7p+13, "16245.5408"},  // 16245.5408
    {0x1.1433b09d49518p+16, "70707.6899"},  // 70707.6899
    {0x1.094502e96965ap-3, "0.12952616"},  // 0.12952616
    {0x1.b3bb7d4fdf3b6p+19, "892379.916"},  // 892379.916
    {0x1.60a70d0678c00p+11, "2821.22034"},  // 2821.22034
    {0x1.12b7a9fbe76c9p+12, "4395.479"},  // 4395.479
    {0x1.cca2f4e214b29p-2, "0.44984038"},  // 0.44984038
    {0x1.8c7ba6266fd65p+8, "396.483004"},  // 396.483004
    {0x1.13f57073ca40fp-3, "0.134745482"},  // 0.134745482
    {0x1.f9ee964cccccdp+25, "66313516.6"},  // 66313516.6
    {0x1.f615c802268fap-2, "0.490317464"},  // 0.490317464
    {0x1.510d089f0af2ap+5, "42.1313641"},  // 42.1313641
    {0x1.56b85f72565ebp+5, "42.8400258"},  // 42.8400258
    {0x1.1c99c0b0dfb15p+0, "1.11172108"},  // 1.11172108
    {0x1.106ce0114d2f6p+6, "68.1063235"},  // 68.1063235
    {0x1.a1bcf212d7732p+12, "6683.8091"},  // 6683.8091
    {0x1.c3f652bd3c361p+12, "7231.3952"},  // 7231.3952
    {0x1.ce07e010624ddp+18, "473119.501"},  // 473119.501
    {0x1.d823743632c1fp+6, "118.034623"},  // 118.034623
    {0x1.ec1da3599999ap+25, "64502598.7"},  // 64502598.7
};

// Results go through Number, so an expected NaN is compared as the printed text "NaN".
TEST(DecimalDouble, FromDoubleMatchesReference) {
  for (const auto& c : kFromDoubleCases) {
    Number got = Number::from_double(c.value);
    EXPECT_EQ(got.to_string(), c.expected ? *c.expected : "NaN") << std::hexfloat << c.value;
  }
}

TEST(DecimalDouble, NonFiniteAndSignedZeros) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(Number::from_double(std::numeric_limits<double>::quiet_NaN()).is_nan());
  // Infinities of either sign become NaN rather than a failure.
  EXPECT_TRUE(Number::from_double(kInf).is_nan());
  EXPECT_TRUE(Number::from_double(-kInf).is_nan());
  // An exact negative zero keeps its sign as "-0", unlike the tiny negative values in the table,
  // which print "0".
  EXPECT_EQ(Number::from_double(-0.0).to_string(), "-0");
  EXPECT_EQ(Number::from_double(0.0).to_string(), "0");
  EXPECT_TRUE(std::isnan(Number::nan().to_double()));
  // The reverse direction also keeps the sign of a negative zero decimal.
  EXPECT_TRUE(std::signbit(Number(dec("-0.00")).to_double()));
}

// Decimals of at most 15 significant digits survive a trip through double unchanged
// (up to trailing zeros), which is what series mapping relies on.
TEST(DecimalDouble, ShortDecimalsRoundTrip) {
  // The list mixes fraction lengths, fifteen-digit values, an exponent form and the smallest value
  // at 28 decimals.
  for (const char* text : {"0.1", "123.456", "-7.25", "99999999999.9999", "0.000001234", "1e15",
                           "3.14159265358979", "0.0000000000000000000000000001"}) {
    Decimal d = dec(text);
    auto back = Decimal::from_double(d.to_double());
    // An empty result for any of these short decimals fails the row at once.
    ASSERT_TRUE(back.has_value()) << text;
    // Comparing against the trimmed original means trailing zeros lost on the way back do not
    // count as a change.
    EXPECT_TRUE(back->identical(d.trimmed())) << text << " came back as " << back->to_string();
  }
}

}  // namespace
}  // namespace vorelm
