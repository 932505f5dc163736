// application/x-www-form-urlencoded in both directions.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "url/url.hpp"

namespace {

using url::form::Pairs;

struct ParseCase {
  const char* name;
  std::string input;
  Pairs want;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class FormParse : public testing::TestWithParam<ParseCase> {};

// The input is split at "&" and then at the first "=" before anything is decoded, so escaped
// separators end up as data: "%26=%3D" is the name "&" with the value "=".
TEST_P(FormParse, Pairs) { EXPECT_EQ(url::form::parse(GetParam().input), GetParam().want); }

// U+FFFD in UTF-8, which parsing puts in place of ill-formed bytes.
const std::string kReplacement = "\xEF\xBF\xBD";

// A "%" without two hex digits after it is kept as it stands: in "%%41" the first one stays and
// "%41" becomes "A", giving "%A". A cut-off sequence such as E2 82 is replaced as a whole by one
// U+FFFD, and the "y" after it survives.
INSTANTIATE_TEST_SUITE_P(
    Table, FormParse,
    testing::Values(
        ParseCase{"Plain", "a=b&c=d", {{"a", "b"}, {"c", "d"}}},
        ParseCase{"EmptyPiecesSkipped", "&&a=b&&&c=&", {{"a", "b"}, {"c", ""}}},
        ParseCase{"NoEquals", "flag&x=1", {{"flag", ""}, {"x", "1"}}},
        ParseCase{"EmptyName", "=v", {{"", "v"}}},
        ParseCase{"FirstEqualsSplits", "a=b=c&d==", {{"a", "b=c"}, {"d", "="}}},
        ParseCase{"PlusIsSpace", "a+b=c+%2B+d", {{"a b", "c + d"}}},
        ParseCase{"EscapedSeparators", "%26=%3D&%25=%20", {{"&", "="}, {"%", " "}}},
        ParseCase{"LoneAndBrokenPercent",
                  "a=%&b=%4&c=%zz&d=%%41",
                  {{"a", "%"}, {"b", "%4"}, {"c", "%zz"}, {"d", "%A"}}},
        ParseCase{"Utf8",
                  "caf%C3%A9=%F0%9F%98%80&raw=\xC3\xBC",
                  {{"caf\xC3\xA9", "\xF0\x9F\x98\x80"}, {"raw", "\xC3\xBC"}}},
        ParseCase{"InvalidUtf8Replaced",
                  "a=%FF&b=%C3&c=x%E2%82y",
                  {{"a", kReplacement}, {"b", kReplacement}, {"c", "x" + kReplacement + "y"}}},
        // An encoded surrogate is three ill-formed bytes, one U+FFFD each.
        ParseCase{
            "EncodedSurrogate", "s=%ED%A0%80", {{"s", kReplacement + kReplacement + kReplacement}}},
        ParseCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct EncodeCase {
  const char* name;
  std::string input;
  std::string want;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class FormEncode : public testing::TestWithParam<EncodeCase> {};

TEST_P(FormEncode, Bytes) { EXPECT_EQ(url::form::encode(GetParam().input), GetParam().want); }

// The control byte row passes its length, 3, because a string built from the bare literal would
// end at the leading zero byte and be empty.
INSTANTIATE_TEST_SUITE_P(
    Table, FormEncode,
    testing::Values(EncodeCase{"Unreserved", "azAZ09*-._", "azAZ09*-._"},
                    EncodeCase{"SpaceAndPlus", "a b+c", "a+b%2Bc"},
                    EncodeCase{"Separators", "a=b&c%d", "a%3Db%26c%25d"},
                    EncodeCase{"OtherAscii", "~!'()/?#", "%7E%21%27%28%29%2F%3F%23"},
                    EncodeCase{"ControlBytes", std::string("\0\t\x7F", 3), "%00%09%7F"},
                    EncodeCase{"NonAsciiUpperHex", "\xC3\xA9\xF0\x9F\x98\x80",
                               "%C3%A9%F0%9F%98%80"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormSerialize, JoinsPairsInOrder) {
  EXPECT_EQ(
      url::form::serialize({{"next", "carrier"},
                            {"returnUrl", "/directory/trucking-companies/carrier-usdot-80806"}}),
      "next=carrier&returnUrl=%2Fdirectory%2Ftrucking-companies%2Fcarrier-usdot-80806");
  // A pair with an empty name and value is still written as "=". Written as nothing, it would be
  // lost, since parsing skips empty pieces.
  EXPECT_EQ(url::form::serialize({{"", ""}, {"a", ""}}), "=&a=");
  EXPECT_EQ(url::form::serialize({}), "");
}

// Names and values hold the separators themselves: "=&%" is written as "%3D%26%25" and so cannot
// be mistaken for structure. The pairs are all valid UTF-8, which the round trip needs, because
// parsing replaces ill-formed bytes.
TEST(FormSerialize, ParseReadsBackWhatSerializeWrote) {
  const Pairs pairs = {{"a b", "c+d"}, {"=&%", "x=y"}, {"", ""}, {"\xC3\xA9", "\xE2\x82\xAC 1"}};
  EXPECT_EQ(url::form::parse(url::form::serialize(pairs)), pairs);
}

}  // namespace
