// What the data-driven conformance run cannot see: the error texts callers
// log, null versus empty components, origins and the setters' results.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "url/url.hpp"

namespace {

// One row of the table. An empty base stands for no base at all, so a row cannot exercise an empty
// base string.
struct ErrorCase {
  const char* name;
  std::string input;
  std::string base;
  std::string error;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ParseError : public testing::TestWithParam<ErrorCase> {};

TEST_P(ParseError, DescribesTheFault) {
  const auto& c = GetParam();
  // With a string base, the base is parsed as well, and a fault in it comes back behind "invalid
  // base URL: ", as the BadBase row expects.
  const auto parsed = c.base.empty() ? url::Url::parse(c.input) : url::Url::parse(c.input, c.base);
  // Must stop the test here: calling error() on a result that holds a value is undefined.
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error(), c.error);
}

// Several rows sit just past a limit: port 65536 does not fit 16 bits and 256 does not fit an IPv4
// octet. In DomainCharacter, "%25" is decoded to "%" before the host is checked. The lambda uses
// the row's name as the test's suffix, so names must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseError,
    testing::Values(
        ErrorCase{"NoBase", "/dashboard", "", "relative URL without a base"},
        ErrorCase{"OpaqueBase", "x", "mailto:a@b", "relative URL with an opaque-path base"},
        ErrorCase{"BadBase", "/x", "https://exa mple.com",
                  "invalid base URL: invalid domain character"},
        ErrorCase{"PortLetters", "https://a.com:8o/", "", "invalid port"},
        ErrorCase{"PortRange", "https://a.com:65536/", "", "invalid port"},
        ErrorCase{"DomainCharacter", "https://a%25b.com/", "", "invalid domain character"},
        ErrorCase{"EmptyHost", "http://:80/", "", "missing host"},
        ErrorCase{"CredentialsNoHost", "https://user@/x", "", "missing host"},
        ErrorCase{"Ipv4", "https://1.2.3.256/", "", "invalid IPv4 address"},
        ErrorCase{"Ipv6", "https://[::1::]/", "", "invalid IPv6 address"},
        ErrorCase{"Idn", "https://\xE2\x80\x8D.com/", "", "invalid international domain name"},
        ErrorCase{"OpaqueHost", "sc://a b/", "", "invalid host character"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Url, NullAndEmptyComponentsDiffer) {
  const auto bare = url::Url::parse("sc:/p");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->has_host());
  EXPECT_FALSE(bare->query());
  EXPECT_FALSE(bare->fragment());

  const auto empty = url::Url::parse("sc:///p?#");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->has_host());
  EXPECT_EQ(empty->hostname(), "");
  // A null query would fail this, since an empty optional never equals a value. search() returns
  // "" in both cases and cannot tell them apart.
  EXPECT_EQ(empty->query(), "");
  EXPECT_EQ(empty->fragment(), "");
  EXPECT_EQ(empty->search(), "");
  EXPECT_EQ(empty->hash(), "");
}

TEST(Url, ResolvesProductPathsAgainstAnOrigin) {
  const auto base = url::Url::parse("https://ostrel.com");
  ASSERT_TRUE(base);
  // "." is dropped and ".." removes "b", which leaves /a/c d. Spaces become %20 in the path, query
  // and fragment alike.
  const auto u = url::Url::parse("/a/./b/../c d?x=1 2#f g", &*base);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->href(), "https://ostrel.com/a/c%20d?x=1%202#f%20g");
  EXPECT_EQ(u->port_number(), std::nullopt);
  EXPECT_TRUE(u->is_special());
  EXPECT_FALSE(u->has_opaque_path());
  EXPECT_EQ(u->origin(), base->origin());
}

TEST(Origin, TuplesCompareBySchemeHostAndPort) {
  // 443 is the default port for https, so parsing drops it and the origin equals one written
  // without a port.
  const auto a = url::Url::parse("https://ostrel.com:443/x")->origin();
  EXPECT_EQ(a.serialize(), "https://ostrel.com");
  EXPECT_EQ(a, url::Url::parse("https://OSTREL.com/y?z")->origin());
  EXPECT_NE(a, url::Url::parse("https://ostrel.com:8443/")->origin());
  EXPECT_NE(a, url::Url::parse("http://ostrel.com/")->origin());
  EXPECT_EQ(url::Url::parse("http://[::1]:8080/")->origin().serialize(), "http://[::1]:8080");
  // A blob URL takes its origin from the URL held in its path.
  EXPECT_EQ(url::Url::parse("blob:https://ostrel.com/uuid")->origin(), a);
}

TEST(Origin, OpaqueNeverEqualsAnything) {
  const auto opaque = url::Url::parse("data:text/plain,x")->origin();
  EXPECT_TRUE(opaque.is_opaque());
  EXPECT_EQ(opaque.serialize(), "null");
  // Equality is deliberately not reflexive here, so even the same object must compare unequal.
  EXPECT_NE(opaque, opaque);
  EXPECT_NE(url::Url::parse("file:///etc")->origin(), url::Url::parse("file:///etc")->origin());
}

TEST(Setters, ReportRejectedValuesAndKeepTheUrl) {
  auto u = *url::Url::parse("https://ostrel.com/p?q#f");
  EXPECT_FALSE(u.set_protocol("sc"));  // special to non-special is refused
  EXPECT_FALSE(u.set_port("99999"));
  EXPECT_FALSE(u.set_hostname("a b"));
  // The new href is parsed without a base, so a relative reference fails instead of resolving
  // against the current URL.
  EXPECT_FALSE(u.set_href("/relative"));
  // One check after all four refusals shows that none of them left a partial change.
  EXPECT_EQ(u.href(), "https://ostrel.com/p?q#f");

  EXPECT_TRUE(u.set_port("8443"));
  EXPECT_TRUE(u.set_username("a b"));
  EXPECT_TRUE(u.set_pathname("/x y"));
  u.set_search("k=v w");
  // An empty value makes the fragment null, so the "#" disappears from the href too.
  u.set_hash("");
  EXPECT_EQ(u.href(), "https://a%20b@ostrel.com:8443/x%20y?k=v%20w");
  EXPECT_EQ(u.port_number(), 8443);
}

// The standard's protocol setter keeps the host "localhost" when a special
// URL becomes a file URL, while the parser drops it from file URLs: such an
// href parses to the same URL without that host (as the standard's
// reference implementation gives), and that URL parses to itself. Found by
// the setters' fuzz target, whose invariant now names this exception.
TEST(Setters, AFileUrlMadeByTheProtocolSetterKeepsLocalhostWhichAParseDrops) {
  // A special scheme needs no slashes before its host, so this gives host "localhost" and path
  // "//example.netittp4".
  auto u = *url::Url::parse("https:localhost//example.netittp4");
  EXPECT_TRUE(u.set_protocol("file"));
  EXPECT_EQ(u.href(), "file://localhost//example.netittp4");
  const auto again = url::Url::parse(u.href());
  ASSERT_TRUE(again);
  // Four slashes: two introduce the now empty host and two begin the path.
  EXPECT_EQ(again->href(), "file:////example.netittp4");
  EXPECT_EQ(url::Url::parse(again->href())->href(), again->href());
}

TEST(DomainToAscii, StrictAppliesStd3AndLengths) {
  // The literal is split because "c" is a hex digit and would otherwise be read as part of the
  // \xBC escape.
  EXPECT_EQ(url::domain_to_ascii("B\xC3\xBC"
                                 "cher.de",
                                 false),
            "xn--bcher-kva.de");
  EXPECT_EQ(url::domain_to_ascii("-x.com", false), "-x.com");
  EXPECT_FALSE(url::domain_to_ascii("-x.com", true));
  EXPECT_FALSE(url::domain_to_ascii("a_b.com", true));
  // A DNS label holds at most 63 bytes, so 64 is the shortest length that strict mode refuses.
  EXPECT_FALSE(url::domain_to_ascii(std::string(64, 'a') + ".com", true));
  EXPECT_EQ(url::domain_to_ascii(std::string(64, 'a') + ".com", false),
            std::string(64, 'a') + ".com");
}

}  // namespace
