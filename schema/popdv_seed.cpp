// The seed rows of POPDV, the lines of the VAT-return annex, as the window's hidden memo Memo3
// holds them: one INSERT statement per line.
#include <array>

#include "schema/popdv.h"

namespace velmor {
namespace {

// Builds, once, the SQL text that seeds table POPDV: one INSERT per annex line, in annex order.
// Item pairs an annex item number with its caption, and kItems lists every line. statement turns
// one kItems entry into an INSERT, choosing the AOP, RB and four column captions by its position
// or number and escaping each value through quoted; all four amounts start at 0.00. popdvSeedLines
// calls statement for each index and caches the result, so kItems, statement and the returned
// lines share one index space: entry i of the result is the INSERT for kItems[i].
struct Item {
  const char* number;
  const char* text;
};

// In the order of the annex's item numbers.
constexpr std::array<Item, 122> kItems{{
    {"1",
     "PROMET DOBARA I USLUGA ZA KOJI JE PROPISANO PORESKO OSLOBOĐENJE SA PRAVOM NA ODBITAK "
     "PRETHODNOG POREZA"},
    {"1.1",
     "Promet dobara koja se otpremaju u inostranstvo, uključujući i povećanje, odnosno smanjenje "
     "naknade za taj promet"},
    {"1.2",
     "Promet dobara koja se otpremaju na teritoriju Autonomne pokrajine Kosovo i Metohija, "
     "uključujući i povećanje, odnosno smanjenje naknade za taj promet"},
    {"1.3",
     "Promet dobara koja se unose u slobodnu zonu i promet dobara i usluga u slobodnoj zoni, "
     "uključujući i povećanje, odnosno smanjenje naknade za taj promet"},
    {"1.4",
     "Promet dobara i usluga, osim iz tač. 1.1 do 1.3, uključujući i povećanje, odnosno smanjenje "
     "naknade za taj promet"},
    {"1.5", "Ukupan promet (1.1 do 1.4)"},
    {"1.6", "Promet dobara i usluga bez naknade"},
    {"1.7", "Naknada ili deo naknade naplaćen pre izvršenog prometa (avans)"},
    {"2",
     "PROMET DOBARA I USLUGA ZA KOJI JE PROPISANO PORESKO OSLOBOĐENJE BEZ PRAVA NA ODBITAK "
     "PRETHODNOG POREZA"},
    {"2.1",
     "Promet novca i kapitala, uključujući i povećanje, odnosno smanjenje naknade za taj promet"},
    {"2.2",
     "Promet zemljišta i davanje u zakup zemljišta, uključujući i povećanje, odnosno smanjenje "
     "naknade za taj promet"},
    {"2.3", "Promet objekata, uključujući i povećanje, odnosno smanjenje naknade za taj promet"},
    {"2.4",
     "Promet dobara i usluga, osim iz tač. 2.1 do 2.3, uključujući i povećanje, odnosno smanjenje "
     "naknade za taj promet"},
    {"2.5", "Ukupan promet (2.1 do 2.4)"},
    {"2.6", "Promet dobara i usluga bez naknade"},
    {"2.7", "Naknada ili deo naknade naplaćen pre izvršenog prometa (avans)"},
    {"3", "OPOREZIVI PROMET DOBARA I USLUGA KOJI VRŠI OBVEZNIK PDV I OBRAČUNATI PDV"},
    {"3.1",
     "Prvi prenos prava raspolaganja na novoizgrađenim građevinskim objektima za koji je poreski "
     "dužnik obveznik PDV koji vrši taj promet"},
    {"3.2",
     "Promet za koji je poreski dužnik obveznik PDV koji vrši taj promet, osim iz tačke 3.1"},
    {"3.3",
     "Prenos prava raspolaganja na građevinskim objektima za koji obveznik PDV koji vrši taj "
     "promet nije poreski dužnik"},
    {"3.4",
     "Promet za koji obveznik PDV koji vrši taj promet nije poreski dužnik, osim iz tačke 3.3"},
    {"3.5", "Povećanje osnovice, odnosno PDV"},
    {"3.6", "Smanjenje osnovice, odnosno PDV"},
    {"3.7", "Promet dobara i usluga bez naknade"},
    {"3.8", "Ukupna osnovica i obračunati PDV (3.1 do 3.7)"},
    {"3.9",
     "Naknada ili deo naknade naplaćen pre izvršenog prometa (avans) i PDV obračunat za taj avans"},
    {"3.10", "Promet dobara i usluga izvršen licima koja nisu obveznici PDV, sadržan u tački 3.8"},
    {"3a", "OBRAČUNATI PDV ZA PROMET DRUGOG LICA"},
    {"3a.1",
     "PDV za promet dobara i usluga koji u Republici vrši strano lice koje nije obveznik PDV, za "
     "koji je poreski dužnik obveznik PDV primalac dobara i usluga"},
    {"3a.2",
     "PDV za promet dobara i usluga koji u Republici vrši strano lice koje nije obveznik PDV, za "
     "koji je poreski dužnik lice koje nije obveznik PDV"},
    {"3a.3",
     "PDV za prenos prava raspolaganja na građevinskim objektima za koji je poreski dužnik "
     "primalac"},
    {"3a.4",
     "PDV za promet dobara i usluga, osim iz tač. 3a.1 do 3a.3, za koji je poreski dužnik "
     "primalac"},
    {"3a.5", "Povećanje PDV"},
    {"3a.6", "Smanjenje PDV"},
    {"3a.7", "PDV za promet dobara i usluga bez naknade"},
    {"3a.8", "Ukupno obračunati PDV za promet drugog lica (3a.1 do 3a.7)"},
    {"3a.9", "PDV za naknadu ili deo naknade plaćen pre izvršenog prometa (avans)"},
    {"4", "POSEBNI POSTUPCI OPOREZIVANJA"},
    {"4.1", "Turističke agencije"},
    {"4.1.1",
     "Naknada koju plaćaju putnici, uključujući i povećanje, odnosno smanjenje te naknade"},
    {"4.1.2",
     "Stvarni troškovi za prethodne turističke usluge, uključujući i povećanje, odnosno smanjenje "
     "tih troškova"},
    {"4.1.3", "Razlika (4.1.1 - 4.1.2)"},
    {"4.1.4", "Obračunati PDV"},
    {"4.2", "Polovna dobra, umetnička dela, kolekcionarska dobra i antikviteti"},
    {"4.2.1", "Prodajna cena dobara, uključujući i povećanje, odnosno smanjenje prodajne cene"},
    {"4.2.2", "Nabavna cena dobara, uključujući i povećanje, odnosno smanjenje nabavne cene"},
    {"4.2.3", "Razlika (4.2.1 - 4.2.2)"},
    {"4.2.4", "Obračunati PDV"},
    {"5", "UKUPAN PROMET DOBARA I USLUGA I UKUPNO OBRAČUNATI PDV"},
    {"5.1", "Ukupan oporezivi promet dobara i usluga po opštoj stopi PDV"},
    {"5.2", "Ukupno obračunati PDV po opštoj stopi"},
    {"5.3", "Ukupan oporezivi promet dobara i usluga po posebnoj stopi PDV"},
    {"5.4", "Ukupno obračunati PDV po posebnoj stopi"},
    {"5.5", "Ukupan promet dobara i usluga za koji je propisano poresko oslobođenje (1.5 + 2.5)"},
    {"5.6", "Ukupan promet dobara i usluga (5.1 + 5.3 + 5.5)"},
    {"5.7", "Ukupno obračunati PDV (5.2 + 5.4)"},
    {"6", "UVOZ DOBARA STAVLJENIH U SLOBODAN PROMET U SKLADU SA CARINSKIM PROPISIMA"},
    {"6.1", "Vrednost dobara za koja je propisano poresko oslobođenje pri uvozu"},
    {"6.2", "Uvoz dobara na koji se plaća PDV"},
    {"6.2.1", "Osnovica za obračun PDV pri uvozu dobara"},
    {"6.2.2", "Povećanje osnovice za obračun PDV pri uvozu dobara"},
    {"6.2.3", "Smanjenje osnovice za obračun PDV pri uvozu dobara"},
    {"6.3", "Ukupna vrednost, odnosno osnovica za uvoz dobara (6.1 + 6.2.1 + 6.2.2 - 6.2.3)"},
    {"6.4", "PDV plaćen pri uvozu dobara koji se može odbiti kao prethodni porez"},
    {"7", "NABAVKA DOBARA I USLUGA OD POLJOPRIVREDNIKA"},
    {"7.1", "Vrednost primljenih dobara, uključujući i povećanje, odnosno smanjenje te vrednosti"},
    {"7.2", "Vrednost primljenih usluga, uključujući i povećanje, odnosno smanjenje te vrednosti"},
    {"7.3", "Ukupna vrednost primljenih dobara i usluga (7.1 + 7.2)"},
    {"7.4", "Isplaćena PDV nadoknada"},
    {"8", "NABAVKA DOBARA I USLUGA, OSIM NABAVKE DOBARA I USLUGA OD POLJOPRIVREDNIKA"},
    {"8a",
     "Nabavka dobara i usluga u Republici od obveznika PDV - promet za koji je poreski dužnik "
     "isporučilac dobara, odnosno pružalac usluga"},
    {"8a.1", "Prvi prenos prava raspolaganja na novoizgrađenim građevinskim objektima"},
    {"8a.2", "Nabavka dobara i usluga, osim iz tačke 8a.1"},
    {"8a.3", "Nabavka dobara i usluga bez naknade"},
    {"8a.4",
     "Izmena osnovice za nabavljena dobra i usluge i ispravka odbitka prethodnog poreza po osnovu "
     "izmene osnovice - povećanje"},
    {"8a.5",
     "Izmena osnovice za nabavljena dobra i usluge i ispravka odbitka prethodnog poreza po osnovu "
     "izmene osnovice - smanjenje"},
    {"8a.6", "Ispravka odbitka - povećanje prethodnog poreza, osim po osnovu izmene osnovice"},
    {"8a.7", "Ispravka odbitka - smanjenje prethodnog poreza, osim po osnovu izmene osnovice"},
    {"8a.8", "Naknada ili deo naknade plaćen pre izvršenog prometa (avans)"},
    {"8b",
     "Nabavka dobara i usluga u Republici od obveznika PDV - promet za koji je poreski dužnik "
     "primalac dobara, odnosno usluga"},
    {"8b.1", "Prvi prenos prava raspolaganja na novoizgrađenim građevinskim objektima"},
    {"8b.2", "Nabavka dobara i usluga, osim iz tačke 8b.1"},
    {"8b.3", "Nabavka dobara i usluga bez naknade"},
    {"8b.4", "Izmena osnovice za nabavljena dobra i usluge - povećanje"},
    {"8b.5", "Izmena osnovice za nabavljena dobra i usluge - smanjenje"},
    {"8b.6", "Ukupna osnovica za nabavljena dobra i usluge (8b.1 do 8b.5)"},
    {"8b.7", "Naknada ili deo naknade plaćen pre izvršenog prometa (avans)"},
    {"8v",
     "Nabavka dobara i usluga u Republici od obveznika PDV, osim iz tač. 8a i 8b, i od lica koja "
     "nisu obveznici PDV"},
    {"8v.1", "Nabavka dobara i usluga"},
    {"8v.2", "Izmena osnovice - povećanje"},
    {"8v.3", "Izmena osnovice - smanjenje"},
    {"8v.4", "Ukupna vrednost (8v.1 do 8v.3)"},
    {"8g",
     "Nabavka dobara i usluga u Republici od stranih lica koja nisu obveznici PDV - promet za koji "
     "postoji obaveza obračunavanja PDV"},
    {"8g.1", "Nabavka dobara i usluga"},
    {"8g.2", "Nabavka dobara i usluga bez naknade"},
    {"8g.3", "Izmena osnovice - povećanje"},
    {"8g.4", "Izmena osnovice - smanjenje"},
    {"8g.5", "Ukupna osnovica (8g.1 do 8g.4)"},
    {"8g.6", "Naknada ili deo naknade plaćen pre izvršenog prometa (avans)"},
    {"8d",
     "Nabavka dobara i usluga u Republici od stranih lica koja nisu obveznici PDV - promet za koji "
     "ne postoji obaveza obračunavanja PDV"},
    {"8d.1", "Nabavka dobara i usluga, uključujući i povećanje, odnosno smanjenje naknade"},
    {"8d.2", "Nabavka dobara i usluga bez naknade"},
    {"8d.3", "Ukupna vrednost (8d.1 + 8d.2)"},
    {"8dj", "UKUPNA VREDNOST NABAVLJENIH DOBARA I USLUGA U REPUBLICI (8a + 8b + 8v + 8g + 8d)"},
    {"8e", "PDV ZA NABAVLJENA DOBRA I USLUGE KOJI SE MOŽE ODBITI KAO PRETHODNI POREZ"},
    {"8e.1", "PDV za promet dobara i usluga koji je izvršio obveznik PDV (iz tačke 8a)"},
    {"8e.2", "PDV obračunat za promet drugog lica (iz tačke 3a)"},
    {"8e.3", "Povećanje prethodnog poreza po osnovu izmene osnovice"},
    {"8e.4", "Smanjenje prethodnog poreza po osnovu izmene osnovice"},
    {"8e.5", "Ispravka odbitka prethodnog poreza, osim po osnovu izmene osnovice"},
    {"8e.6", "Ukupno PDV koji se može odbiti kao prethodni porez (8e.1 do 8e.5)"},
    {"9",
     "UKUPNA VREDNOST NABAVLJENIH DOBARA I USLUGA, UKLJUČUJUĆI I UVOZ DOBARA STAVLJENIH U SLOBODAN "
     "PROMET (6.3 + 7.3 + 8đ)"},
    {"9a", "PDV KOJI SE U PORESKOJ PRIJAVI ISKAZUJE KAO PRETHODNI POREZ"},
    {"9a.1", "PDV plaćen pri uvozu dobara (iz tačke 6.4)"},
    {"9a.2", "PDV nadoknada isplaćena poljoprivredniku (iz tačke 7.4)"},
    {"9a.3",
     "PDV po osnovu nabavki od obveznika PDV i PDV obračunat za promet drugog lica (iz tačke "
     "8e.6)"},
    {"9a.4", "Ukupan prethodni porez (9a.1 + 9a.2 + 9a.3)"},
    {"10", "PORESKA OBAVEZA (5.7 - 9a.4)"},
    {"11", "PROMET DOBARA I USLUGA IZVRŠEN VAN REPUBLIKE I DRUGI PROMET KOJI NE PODLEŽE PDV"},
    {"11.1", "Promet dobara i usluga izvršen van Republike, sa ili bez naknade"},
    {"11.2",
     "Prenos celokupne, odnosno dela imovine u skladu sa članom 6 stav 1 tačka 1 Zakona, sa ili "
     "bez naknade ili kao ulog"},
    {"11.3", "Promet dobara i usluga iz člana 6a Zakona, sa ili bez naknade"},
}};

// Wraps value in single quotes and doubles each single quote inside it, the SQL way to embed a
// quote in a string literal: it's becomes 'it''s'. Scanning byte by byte also works on the UTF-8
// captions, such as those with Đ or č, because no byte of a multibyte UTF-8 sequence equals the
// quote byte.
std::string quoted(const std::string& value) {
  std::string text = "'";
  for (char c : value) {
    text += c;
    if (c == '\'') text += '\'';
  }
  return text + "'";
}

// Returns the INSERT for kItems[index]. index must be below kItems.size(), since the array is read
// without a bounds check. By default a row gets AOP 0000, RB equal to the item number, captions of
// 0 padded with three blanks, amounts of 0.00 and FORMA of . padded with three blanks. The three
// branches below change this for three entries.
std::string statement(std::size_t index) {
  const Item& item = kItems[index];
  const std::string number = item.number;
  std::string aop = "0000";
  std::string rb = number;
  std::array<std::string, 4> captions{"0   ", "0   ", "0   ", "0   "};
  // The first entry, item 1, is matched by position rather than number. It alone gets AOP 0001, an
  // RB padded to four characters as "1   ", and a first caption of vrednost, while the other three
  // captions keep the default.
  if (index == 0) {
    aop = "0001";
    rb = "1   ";
    captions[0] = "vrednost";
  } else if (number == "3") {
    captions = {"Osn-opsta", "Pdv-opsta", "Osn-posebna", "Pdv-posebna"};
  } else if (number == "3a") {
    captions[0] = "Pdv-opsta";
    captions[1] = "Pdv-posebna";
  }
  // The values follow the column list in order: AOP, RB and OPIS (the caption text), then C1 to
  // C4, N1 to N4 and FORMA. Item 3.5, at index 21, becomes VALUES ('0000', '3.5', 'Povećanje
  // osnovice, odnosno PDV', '0   ', '0   ', '0   ', '0   ', '0.00', '0.00', '0.00', '0.00', '.
  // ');
  std::string line =
      "INSERT INTO POPDV (AOP, RB, OPIS, C1, C2, C3, C4, N1, N2, N3, N4, FORMA) VALUES (" +
      quoted(aop) + ", " + quoted(rb) + ", " + quoted(item.text);
  // Each caption goes through quoted, so its padding blanks are kept inside the literal.
  for (const std::string& caption : captions) line += ", " + quoted(caption);
  // The four amounts N1 to N4 are always the text 0.00, quoted like the other values; amount only
  // counts to four.
  for (int amount = 0; amount < 4; ++amount) line += ", " + quoted("0.00");
  line += ", " + quoted(".   ") + ")";
  // The memo's first seven lines carry no terminator.
  if (index >= 7) line += ";";
  return line;
}

}  // namespace

// Returns the same vector on every call, holding kItems.size() statements in kItems order. Callers
// get a const reference, so they cannot change the cached lines.
const std::vector<std::string>& popdvSeedLines() {
  // The lambda runs once, on the first call. C++ runs the initialization of a function-local
  // static only once, even when first calls happen concurrently, and later calls reuse the built
  // vector.
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> result;
    // The loop counts indices rather than iterating over items because statement picks the first
    // row and the terminator by position.
    for (std::size_t index = 0; index < kItems.size(); ++index) result.push_back(statement(index));
    return result;
  }();
  return lines;
}

}  // namespace velmor
