/*
 * Holds the message catalogue to its rules and checks the functions that read it. One group of
 * tests walks the shipped tables: same keys, printable ASCII, matching placeholders, fixed widths,
 * and no Portuguese or Spanish word that reads as another for want of an accent. That last check
 * is a small word scanner, trapsIn, driven by the table in traps(), and it has a test of its own
 * before it is turned on the catalogue. The other group covers lookup, fallback, language choice
 * and labels. Those tests write to the global catalogue and currentLang, so they restore both
 * through CatalogueGuard or the LabelTextTest fixture.
 */
#include "diag/i18n.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "diag/wording.h"

namespace diag {
namespace {

// Puts the catalogue and the current language back however a test left them.
class CatalogueGuard {
 public:
  // Copies the whole catalogue, so a test may erase or empty entries freely. Declare the guard
  // before the first change, or the changed state is what gets restored.
  CatalogueGuard() : saved_(catalogue), lang_(currentLang) {}
  // Being a destructor, this also runs when a failed ASSERT returns from the test early.
  ~CatalogueGuard() {
    catalogue = saved_;
    currentLang = lang_;
  }

 private:
  Catalogue saved_;
  std::string lang_;
};

// The printf-style placeholders of |text| in order, "%%" included.
std::vector<std::string> placeholders(const std::string& text) {
  // A placeholder runs from '%' over any '-', '.' and digits up to and including the next
  // character. "%.1f%% loss" gives "%.1f" and "%%"; "[%d/%d]" gives "%d" twice.
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    size_t j = i + 1;
    while (j < text.size() && (text[j] == '-' || text[j] == '.' ||
                               (text[j] >= '0' && text[j] <= '9')))
      ++j;
    if (j < text.size()) {
      out.push_back(text.substr(i, j - i + 1));
      // Resumes after the conversion character. Without this the second '%' of "%%" would be taken
      // for the start of another placeholder.
      i = j;
    } else {
      out.push_back(
          text.substr(i));  // a dangling '%' is a placeholder gone wrong
    }
  }
  return out;
}

size_t leadingSpaces(const std::string& s) {
  // A text of nothing but blanks gives its full length, and an empty one gives 0.
  size_t n = 0;
  while (n < s.size() && s[n] == ' ') ++n;
  return n;
}

TEST(Catalogue, EveryLanguageObeysTheTableRules) {
  // Every key once, in every language: a row added or lost shows here.
  const size_t kKeys = 501;
  const std::vector<std::string>& keys = CatalogueKeys();
  // An ASSERT, because the per-table checks below count against the same number and would only
  // repeat the failure for each language.
  ASSERT_EQ(keys.size(), kKeys);
  // A set drops duplicates, so equal sizes prove the keys distinct. The tables alone would not
  // tell why they came up short: BuildCatalogue uses emplace, which silently keeps the first of
  // two rows with the same key.
  ASSERT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), kKeys)
      << "a key is listed twice";

  std::set<std::string> langs;
  for (const auto& [code, table] : catalogue) langs.insert(code);
  ASSERT_EQ(langs, (std::set<std::string>{"en", "pt", "es"}));
  // English is the reference that the placeholders of the other languages are compared with.
  const LanguageTable& en = catalogue.at("en");

  for (const auto& [code, table] : catalogue) {
    // Together with the lookup of every key below, the size proves the key sets equal: with no key
    // missing and the count right, there is no room for an extra one.
    EXPECT_EQ(table.size(), kKeys) << code;
    for (const std::string& key : keys) {
      auto it = table.find(key);
      if (it == table.end()) {
        ADD_FAILURE() << code << " lacks " << key;
        // Goes on to the next key, as there is no text to examine; one run thus reports all the
        // gaps.
        continue;
      }
      const std::string& text = it->second;
      const std::string where = code + "/" + key + ": \"" + text + "\"";
      EXPECT_FALSE(text.empty()) << where;
      // Read as unsigned char so that a byte above 0x7f, such as part of a UTF-8 accent, keeps its
      // value instead of turning negative where char is signed.
      for (unsigned char c : text) {
        EXPECT_TRUE(c >= 0x20 && c <= 0x7e)
            << where << " holds character code " << int{c};
      }
      // Arguments are passed by position and are the same for every language, so the order and the
      // precision must match as well as the number of placeholders. A translation that swaps "%s"
      // and "%d" fails here.
      EXPECT_EQ(placeholders(text), placeholders(en.at(key))) << where;
      if (key.starts_with("lbl.")) {
        // Shorter labels are padded to the common width: "Cliente" fills the 7 characters, while
        // "Inicio " and "Metodo " need a trailing blank.
        EXPECT_EQ(text.size(), 7u) << where;
      }
      if (key.starts_with("mark.")) {
        EXPECT_EQ(leadingSpaces(text), 2u) << where;
      }
      if (key == "c.site.one.extra" || key.starts_with("c.path.ratelim")) {
        EXPECT_EQ(leadingSpaces(text), 1u) << where;
      }
      // The loss column lends it at most the one blank the latency
      // column's figures leave.
      if (key == "cell.blocked") {
        EXPECT_LE(text.size(), 9u) << where;
      }
      if (key.starts_with("tgt.")) {
        EXPECT_NE(text.find("VANTARIUM"), std::string::npos) << where;
      }
    }
  }
}

// Written without its accent, a word can read as another: Portuguese
// "esta" is "this" where "is" was meant, Spanish "continua" is "continuous".
// Each trap springs only where the word can be nothing but the wrong one.
// Portuguese "pode" (can) for "could" is a matter of tense that no
// neighbouring word settles, so it is left to the reader.
struct Trap {
  // Chooses which neighbour of the word decides, and whether finding it in |words| springs the
  // trap or, for kUnlessNoun, prevents it.
  enum Where {
    kAnywhere,
    kAfter,       // right after one of |words|
    kBefore,      // right before one of |words|; "." is punctuation or the end
    kUnlessNoun,  // anywhere but right before one of |words|, the nouns that
                  // make it "this"
  };
  const char* lang;
  // In lower case, like the entries of |words|: trapsIn lowers the text before it compares.
  const char* word;
  const char* readsAs;
  Where where;
  std::set<std::string> words;
  // Keys of the catalogue, not words of the text. A row listed here is exempt from this one trap
  // and still subject to the others.
  std::set<std::string> rows;  // rows that use it as it reads
};

const std::vector<Trap>& traps() {
  // Built on the first call and then shared, since trapsIn asks for the table again at every word
  // it scans. The same word may have several entries, each judged separately.
  static const std::vector<Trap> kTraps = {
      // clang-format off
      {"pt", "esta", "this", Trap::kUnlessNoun,
       {"maquina", "janela", "perda", "parte", "rede"}, {}},
      {"pt", "e", "and", Trap::kAfter, {"nao"}, {}},
      {"pt", "e", "and", Trap::kBefore, {"possivel"}, {}},
      {"pt", "da", "of the", Trap::kBefore, {"para"}, {}},
      {"pt", "pais", "parents", Trap::kAnywhere, {}, {}},
      // "vem" is singular; the plural needs the circumflex.
      {"pt", "vem", "comes", Trap::kAfter, {"numeros", "latencia"}, {}},
      {"pt", "contem", "count", Trap::kAnywhere, {}, {}},
      {"es", "esta", "this", Trap::kUnlessNoun,
       {"maquina", "ventana", "perdida", "parte", "pantalla", "ruta", "red",
        "prueba"}, {}},
      // "Este es el grupo de control": the pronoun needs no accent.
      {"es", "este", "this", Trap::kUnlessNoun,
       {"programa", "archivo", "hop", "informe", "registro", "resultado",
        "datacenter", "router", "momento", "tiempo", "grupo"},
       {"c.ctrl.ok.means"}},
      {"es", "el", "the", Trap::kBefore, {"."}, {}},
      {"es", "si", "if", Trap::kAfter, {"por", "en"}, {}},
      {"es", "continua", "continuous", Trap::kAnywhere, {}, {}},
      {"es", "varia", "various", Trap::kAnywhere, {}, {}},
      {"es", "fallo", "I fail", Trap::kAnywhere, {}, {}},
      {"es", "termino", "I finish", Trap::kAnywhere, {}, {}},
      {"es", "mas", "but", Trap::kAnywhere, {}, {}},
      {"es", "anos", "anuses", Trap::kAnywhere, {}, {}},
      {"es", "pequena", "no word", Trap::kAnywhere, {}, {}},
      {"es", "pequeno", "no word", Trap::kAnywhere, {}, {}},
      // clang-format on
  };
  return kTraps;
}

bool isLetter(char c) {
  // ASCII is enough because the catalogue holds nothing else. Digits and '%' end a word, but the
  // letter of a placeholder counts as one: "%.0f" yields the word "f".
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The traps that |text| (of |key|, in |lang|) springs, as "word (reads as)".
std::vector<std::string> trapsIn(const std::string& lang,
                                 const std::string& key,
                                 const std::string& text) {
  // Walks the text word by word, knowing the words on both sides. In "nao e possivel" the word "e"
  // has "nao" before it and "possivel" after it, so both Portuguese entries for "e" spring and the
  // result lists "e (and)" twice.
  std::vector<std::string> sprung;
  std::string previous;  // the word right before, blanks between
  for (size_t i = 0; i < text.size();) {
    if (!isLetter(text[i])) {
      // Blanks keep the previous word, anything else forgets it, so a kAfter trap does not reach
      // across punctuation or a number.
      if (text[i] != ' ') previous.clear();
      ++i;
      continue;
    }
    size_t end = i;
    std::string word;
    while (end < text.size() && isLetter(text[end])) {
      // Setting bit 0x20 turns an ASCII capital into its small letter ('E' 0x45 becomes 'e' 0x65)
      // and leaves small letters alone. It holds for letters only, which the loop condition
      // guarantees.
      word += static_cast<char>(text[end] | 0x20);
      ++end;
    }
    // The word right after, "." for punctuation or the end, "" otherwise.
    std::string next;
    // Just the character touching the word is looked at. "el: puede" therefore gives ".", while
    // "el .json" takes the branch below, finds no letter after the blank and leaves |next| empty,
    // so the trap for "el" stays shut.
    if (end == text.size() ||
        std::string_view(".,:;)!?").find(text[end]) != std::string_view::npos) {
      next = ".";
    } else if (text[end] == ' ') {
      // Skips exactly one blank; a second blank, a digit or a '%' there leaves |next| empty.
      for (size_t j = end + 1; j < text.size() && isLetter(text[j]); ++j) {
        next += static_cast<char>(text[j] | 0x20);
      }
    }
    for (const Trap& t : traps()) {
      // The exemption goes by key, so the same sentence under another key still springs.
      if (t.lang != lang || t.word != word || t.rows.count(key)) continue;
      bool springs = false;
      switch (t.where) {
        case Trap::kAnywhere:
          springs = true;
          break;
        case Trap::kAfter:
          springs = t.words.count(previous) > 0;
          break;
        case Trap::kBefore:
          springs = t.words.count(next) > 0;
          break;
        case Trap::kUnlessNoun:
          // An empty |next| or "." is no noun either, so the trap springs there too: "esta
          // maquina" passes, "esta perdendo" and "esta" at the end of a text do not.
          springs = t.words.count(next) == 0;
          break;
      }
      if (springs) sprung.push_back(word + " (" + t.readsAs + ")");
    }
    // Recorded whether or not a trap sprang, since an innocent word such as "nao" may be what the
    // following one is judged by.
    previous = word;
    // |end| is past at least one letter, so the scan always moves forward.
    i = end;
  }
  return sprung;
}

// Tries the scanner on sentences with a known outcome, both sprung and unsprung, so that a clean
// pass over the catalogue means something.
TEST(Catalogue, TrapWordsSpringOnlyWhereTheyReadWrong) {
  struct Row {
    const char* lang;
    const char* text;
    std::vector<std::string> sprung;
  } rows[] = {
      // clang-format off
      {"pt", "Esta maquina esta perdendo pacotes", {"esta (this)"}},
      {"pt", "nao e possivel afirmar", {"e (and)", "e (and)"}},
      {"pt", "o trafego e os pacotes", {}},
      {"pt", "entao nao da para estreitar", {"da (of the)"}},
      {"pt", "o fim da rota", {}},
      {"pt", "Normal (outro pais ou continente)", {"pais (parents)"}},
      {"pt", "os numeros vem de handshakes TCP", {"vem (comes)"}},
      {"pt", "a perda e a latencia vem", {"vem (comes)"}},
      {"pt", "o idioma vem da primeira", {}},
      {"pt", "o arquivo contem JSON", {"contem (count)"}},
      {"es", "la perdida esta en el camino; ESTA PARTE", {"esta (this)"}},
      {"es", "cuando este mal; este programa", {"este (this)"}},
      {"es", "no se puede comparar con el: puede", {"el (the)"}},
      {"es", "antes o despues de el", {"el (the)"}},
      {"es", "y el .json; perdio el %.0f %%", {}},
      {"es", "Muy comun, y no es un problema por si solo. Si solo una",
       {"si (if)"}},
      {"es", "y continua hasta el destino", {"continua (continuous)"}},
      {"es", "fallo la medicion", {"fallo (I fail)"}},
      {"es", "una perdida demasiado pequena", {"pequena (no word)"}},
      {"es", "10 %% o mas", {"mas (but)"}},
      // clang-format on
  };
  // No trap exempts the key "no.row", so the outcome rests on language and text alone.
  for (const Row& r : rows) {
    EXPECT_EQ(trapsIn(r.lang, "no.row", r.text), r.sprung)
        << r.lang << ": " << r.text;
  }
  // The same sentence under two keys: "grupo" is on the noun list but the word after "Este" is
  // "es", so the trap springs unless the key is exempt.
  EXPECT_EQ(trapsIn("es", "no.row", "Este es el grupo de control"),
            std::vector<std::string>{"este (this)"});
  EXPECT_EQ(trapsIn("es", "c.ctrl.ok.means", "Este es el grupo de control"),
            std::vector<std::string>{})
      << "the row named for it may use it";
}

TEST(Catalogue, NoRowSpringsATrapWord) {
  // English is left out because the table has no traps for it.
  for (const char* lang : {"pt", "es"}) {
    for (const auto& [key, text] : catalogue.at(lang)) {
      // One failure per sprung trap, so a text with two of them is reported twice.
      for (const std::string& trap : trapsIn(lang, key, text)) {
        ADD_FAILURE() << lang << "/" << key << " says " << trap << ": \""
                      << text << "\"";
      }
    }
  }
}

// The Portuguese and Spanish words that customers and support meet as fixed
// labels: header fields, phases, columns, target names and the display
// words of the codes.
TEST(Catalogue, FixedLabelsInPortugueseAndSpanish) {
  // Trailing blanks and placeholders are part of the expected texts, which are compared as stored
  // and not formatted.
  struct Row {
    const char* key;
    const char* pt;
    const char* es;
  } rows[] = {
      // clang-format off
      {"lbl.client", "Cliente", "Cliente"},
      {"lbl.machine", "Maquina", "Maquina"},
      {"lbl.start", "Inicio ", "Inicio "},
      {"lbl.method", "Metodo ", "Metodo "},
      {"step.1",
       "[%d/%d] Testando a conexao desta maquina com a Internet...",
       "[%d/%d] Probando la conexion de esta maquina con Internet..."},
      {"step.2",
       "[%d/%d] Testando a conexao com os datacenters...",
       "[%d/%d] Probando la conexion con los datacenters..."},
      {"step.3",
       "[%d/%d] Tracando o trajeto ate cada datacenter...",
       "[%d/%d] Trazando la ruta hasta cada datacenter..."},
      {"inline.loss", "perda", "perdida"},
      {"inline.lat", "latencia", "latencia"},
      {"rep.f.client", "Cliente / identificacao", "Cliente / referencia"},
      {"rep.f.machine", "Maquina", "Maquina"},
      {"rep.f.system", "Sistema", "Sistema"},
      {"rep.f.start_loc", "Inicio (local)", "Inicio (local)"},
      {"rep.f.start_utc", "Inicio (UTC)", "Inicio (UTC)"},
      {"rep.f.duration", "Duracao", "Duracion"},
      {"rep.f.method", "Metodo", "Metodo"},
      {"sec.1",
       "1. CONEXAO DESTA MAQUINA COM A INTERNET (grupo de controle)",
       "1. CONEXION DE ESTA MAQUINA CON INTERNET (grupo de control)"},
      {"sec.2",
       "2. CONEXAO COM OS NOSSOS DATACENTERS",
       "2. CONEXION CON NUESTROS DATACENTERS"},
      {"sec.3",
       "3. TRAJETO ATE CADA DATACENTER",
       "3. RUTA HASTA CADA DATACENTER"},
      {"sec.4", "4. LAUDO - LEIA ESTA PARTE", "4. EVALUACION - LEA ESTA PARTE"},
      {"sec.send", "COMO ENVIAR ESTE RESULTADO", "PARA ENVIAR ESTE RESULTADO"},
      {"col.address", "ENDERECO", "DIRECCION"},
      {"col.ref", "REFERENCIA", "REFERENCIA"},
      {"col.loss", "PERDA", "PERDIDA"},
      {"col.lat", "LATENCIA", "LATENCIA"},
      {"col.jitter", "JITTER", "JITTER"},
      {"col.site", "LOCAL", "SITIO"},
      {"col.desc", "DESCRICAO", "DESCRIPCION"},
      {"col.hop", "HOP", "HOP"},
      {"tgt.orl.edge_a",
       "VANTARIUM Orlando - borda de transito A",
       "VANTARIUM Orlando - borde de transito A"},
      {"tgt.orl.edge_b",
       "VANTARIUM Orlando - borda de transito B",
       "VANTARIUM Orlando - borde de transito B"},
      {"tgt.orl.rtr1",
       "VANTARIUM Orlando - roteador primario",
       "VANTARIUM Orlando - router primario"},
      {"tgt.orl.rtr2",
       "VANTARIUM Orlando - roteador secundario",
       "VANTARIUM Orlando - router secundario"},
      {"tgt.mia.edge",
       "VANTARIUM Miami - borda de transito",
       "VANTARIUM Miami - borde de transito"},
      {"tgt.mia.rtr", "VANTARIUM Miami - roteador", "VANTARIUM Miami - router"},
      {"assess.measured", "O QUE FOI MEDIDO", "LO QUE SE MIDIO"},
      {"assess.means", "O QUE ISSO SIGNIFICA", "LO QUE ESTO SIGNIFICA"},
      {"assess.action", "O QUE FAZER", "LO QUE HAY QUE HACER"},
      {"level.OK", "OK", "OK"},
      {"level.INFO", "INFO", "INFO"},
      {"level.WARNING", "ALERTA", "ALERTA"},
      {"level.CRITICAL", "CRITICO", "CRITICO"},
      {"state.OK", "OK", "OK"},
      {"state.DEGRADED", "DEGRADADO", "DEGRADADO"},
      {"state.CRITICAL", "CRITICO", "CRITICO"},
      {"conf.HIGH", "ALTA", "ALTA"},
      {"conf.MEDIUM", "MEDIA", "MEDIA"},
      {"conf.LOW", "BAIXA", "BAJA"},
      // clang-format on
  };
  for (const Row& r : rows) {
    // at() throws when the key is gone, so a renamed row fails the test and cannot be passed over.
    EXPECT_EQ(catalogue.at("pt").at(r.key), r.pt) << "pt/" << r.key;
    EXPECT_EQ(catalogue.at("es").at(r.key), r.es) << "es/" << r.key;
  }
}

TEST(T, LooksUpAndFormats) {
  CatalogueGuard guard;
  // Must come before the table: its initialisers call T, so the texts are fetched in whatever
  // language is current at that point.
  SetLang("en");
  // The two latency rows pin how a tie is rounded to a whole number: to the even neighbour, so
  // 31.5 becomes 32 but 30.5 becomes 30. Rows without arguments take the branch of T that skips
  // Format, which is why "%s" and "%%" come back untouched.
  struct Row {
    const char* what;
    std::string got;
    std::string want;
  } rows[] = {
      {"threshold 1 as a real", T("c.site.ok.measured", 1.0),
       "Every target measured stayed below 1.0% loss."},
      {"TTL list told as words",
       T("note.ttl", Tell(std::vector<int64_t>{54, 55})),
       "^ reply TTL varied between 54 and 55 during the test"},
      {"latency step 31.5", T("mark.latstep", 31.5), "  (+32 ms)"},
      {"latency step 30.5", T("mark.latstep", 30.5), "  (+30 ms)"},
      {"suspect segment",
       T("path.suspect", "10.0.0.13 -> 10.0.0.14", 61.8, int64_t{14}),
       ">> Suspect segment: 10.0.0.13 -> 10.0.0.14 (61.8% loss starting at "
       "hop 14)"},
      {"no arguments: placeholders stay", T("err.notrace"),
       "traceroute unavailable: %s"},
      {"no arguments: %% stays two characters", T("c.site.ok.measured"),
       "Every target measured stayed below %.1f%% loss."},
      {"unknown key", T("level.NOTICE"), ""},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
}

TEST(T, UsesTheCurrentLanguageAndFallsBackToEnglish) {
  CatalogueGuard guard;
  // An empty text and an absent key leave Lookup by different conditions, so both are set up;
  // either way it must go on to the English table.
  catalogue.at("pt").at("msg.saved") = "";
  catalogue.at("pt").erase("msg.enter");
  SetLang("pt");

  EXPECT_EQ(T("level.WARNING"), "ALERTA");
  EXPECT_EQ(T("err.timeout"), "tempo esgotado");
  EXPECT_EQ(T("msg.saved"), "Report saved to:") << "empty text falls back";
  EXPECT_EQ(T("msg.enter"), "Press ENTER to close...")
      << "absent key falls back";
  // Absent from English as well, where the fallback ends in an empty string.
  EXPECT_EQ(T("level.NOTICE"), "");

  // The gaps were made in Portuguese alone, so Spanish must still answer with its own text.
  SetLang("es");
  EXPECT_EQ(T("msg.saved"), catalogue.at("es").at("msg.saved"))
      << "Spanish is untouched";
}

TEST(SetLang, MatchesTheCodeExactly) {
  CatalogueGuard guard;
  struct Row {
    const char* code;
    const char* want;
  } rows[] = {
      // clang-format off
      {"pt", "pt"}, {"es", "es"},    {"en", "en"}, {"PT", "en"},  {"pt_BR", "en"},
      {"fr", "en"}, {" pt", "en"},   {"", "en"},   {"ES", "en"},  {"e", "en"},
      // clang-format on
  };
  for (const Row& r : rows) {
    // Starts from a language other than the wanted one, so the result cannot come from SetLang
    // doing nothing. For "fr" it starts at "es" and must end at "en": an unknown code resets the
    // language and does not keep the old one. The std::string makes == compare characters and not
    // pointers.
    currentLang = r.want == std::string("es") ? "pt" : "es";
    SetLang(r.code);
    EXPECT_EQ(currentLang, r.want) << "SetLang(\"" << r.code << "\")";
  }
}

TEST(MissingKeys, ListsEmptyAndAbsentTextsPerLanguage) {
  CatalogueGuard guard;
  // The untouched catalogue is complete, so what is reported later comes from the edits below.
  EXPECT_TRUE(MissingKeys().empty());

  catalogue.at("pt").at("msg.saved") = "";
  catalogue.at("pt").erase("err.nohops");
  catalogue.at("en").at("col.hop") = "";  // English itself is never reported
  auto missing = MissingKeys();
  // One entry, for "pt": a complete language such as "es" must not appear even with an empty list.
  ASSERT_EQ(missing.size(), 1u);
  std::vector<std::string> pt = missing["pt"];
  // Compared as sets because the order of the reported keys is not part of what is tested.
  EXPECT_EQ(std::set<std::string>(pt.begin(), pt.end()),
            (std::set<std::string>{"msg.saved", "err.nohops"}));
}

// Takes the place of CatalogueGuard here: a copy is saved before the test body and put back after
// it, though the language returns to English and not to what it was.
class LabelTextTest : public testing::Test {
 protected:
  void SetUp() override { saved_ = catalogue; }
  void TearDown() override {
    // Restored before SetLang, which looks its code up in the catalogue and would judge it by the
    // altered one otherwise.
    catalogue = saved_;
    SetLang("en");
  }
  Catalogue saved_;
};

TEST_F(LabelTextTest, TranslationWhenTheCatalogueHasOneElseLabel) {
  // A text equal to its own key is no translation either.
  catalogue["en"]["tgt.echo"] = "tgt.echo";
  // The three "Fixed label" rows reach the label in different ways: an empty key returns at once,
  // an unknown key yields an empty text, and "tgt.echo" yields its own name.
  struct Row {
    const char* lang;
    const char* key;
    const char* want;
  } rows[] = {
      {"en", "tgt.orl.edge_a", "VANTARIUM Orlando - transit edge A"},
      {"pt", "tgt.orl.edge_a", "VANTARIUM Orlando - borda de transito A"},
      {"en", "", "Fixed label"},
      {"en", "tgt.no.such.key", "Fixed label"},
      {"en", "tgt.echo", "Fixed label"},
  };
  for (const Row& r : rows) {
    // LabelText takes no language argument; it reads currentLang through T, so the language is set
    // anew for each row.
    SetLang(r.lang);
    EXPECT_EQ(LabelText("Fixed label", r.key), r.want)
        << r.lang << " " << r.key;
  }
}

}  // namespace
}  // namespace diag
