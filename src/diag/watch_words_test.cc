#include "diag/watch_words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "diag/i18n.h"
#include "diag/text.h"

namespace diag {
namespace {

// The spans the watch tells, in the one style every text uses.
TEST(SpanText, Table) {
  EXPECT_EQ(SpanText(0), "0 s");
  EXPECT_EQ(SpanText(59), "59 s");
  EXPECT_EQ(SpanText(60), "1 min");
  EXPECT_EQ(SpanText(148), "2 min 28 s");
  EXPECT_EQ(SpanText(3600), "1 h");
  EXPECT_EQ(SpanText(3600 + 59), "1 h");
  EXPECT_EQ(SpanText(8 * 3600 + 5 * 60 + 9), "8 h 5 min");
  EXPECT_EQ(SpanText(-5), "0 s");
}

// What set a moment off, told by who: the control group, an address of a
// site, or a site's addresses together, one of them told in the singular.
TEST(TriggerWhat, NamesWhoSetTheMomentOff) {
  SetLang("en");
  WatchRecord r;
  r.Targets = {{"1.1.1.1", "control", "Cloudflare", "", false},
               {"203.0.113.10", "orlando", "x", "", true},
               {"203.0.113.11", "orlando", "x", "", true},
               {"203.0.113.20", "miami", "x", "", true}};
  const struct {
    const char* lang;
    BadReason reason;
    std::optional<size_t> target;
    std::string site;
    std::string who;
  } rows[] = {
      {"en", BadReason::kControlLoss, std::nullopt, "", "control group "},
      {"en", BadReason::kLoss, 1, "", "ORLANDO 203.0.113.10 "},
      {"en", BadReason::kSiteLoss, std::nullopt, "orlando",
       "ORLANDO (2 addresses) "},
      {"en", BadReason::kSiteLoss, std::nullopt, "miami", "MIAMI (1 address) "},
      {"pt", BadReason::kSiteLoss, std::nullopt, "miami",
       "MIAMI (1 endereco) "},
      {"es", BadReason::kSiteLoss, std::nullopt, "miami",
       "MIAMI (1 direccion) "},
  };
  for (const auto& row : rows) {
    SetLang(row.lang);
    MomentTrigger t;
    t.Reason = row.reason;
    t.Target = row.target;
    t.Site = row.site;
    t.Echoes = {10, 9, 0, 0};
    t.SpanS = 5;
    const std::string got = TriggerWhat(r, t);
    EXPECT_EQ(got.substr(0, row.who.size()), row.who) << got;
  }
  SetLang("en");
}

}  // namespace
}  // namespace diag
