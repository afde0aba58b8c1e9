// An office's books at a given size: the tables a run changes (till lines in PROMET, document
// headers and lines in NKALK and NKALKULA, ledger rows in FNALOGA, articles in NMDA) filled
// with rows such as a shop with a till and its own bookkeeping keeps, ten years of them.
// Filled inside the engine, a million rows to a statement, on top of the fixture's own rows.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/testing.h"

namespace velmor::bench {

// How many rows of each kind a size holds: a few articles, the rest split as in real books
// (about seven lines a document, three ledger rows a posting, most rows at the till).
struct Books {
  long long articles = 0;
  long long documents = 0;
  long long documentLines = 0;
  long long ledgerRows = 0;
  long long tillLines = 0;
};

inline Books booksOf(long long rows) {
  Books books;
  if (rows <= 0) return books;
  books.articles = std::min(25000LL, std::max(std::min(rows, 10LL), rows / 200));
  const long long rest = rows - books.articles;
  books.documents = rest * 4 / 100;
  books.documentLines = rest * 27 / 100;
  books.ledgerRows = rest * 14 / 100;
  books.tillLines = rest - books.documents - books.documentLines - books.ledgerRows;
  return books;
}

// "350000", "350k" or "2.5M".
inline long long parseRows(const std::string& text) {
  std::size_t used = 0;
  double number = 0;
  try {
    number = std::stod(text, &used);
  } catch (const std::exception&) {
    throw std::invalid_argument("not a number of rows: " + text);
  }
  const std::string unit = text.substr(used);
  const double scale = unit.empty()                 ? 1
                       : unit == "k" || unit == "K" ? 1e3
                       : unit == "m" || unit == "M" ? 1e6
                                                    : 0;
  if (scale == 0 || number < 0) throw std::invalid_argument("not a number of rows: " + text);
  return static_cast<long long>(number * scale + 0.5);
}

// Takes "--rows N" off the front of a command line's arguments; fallback when it is not there.
inline long long takeRows(std::vector<std::string>& arguments, long long fallback) {
  if (arguments.size() < 2 || arguments[0] != "--rows") return fallback;
  const long long rows = parseRows(arguments[1]);
  arguments.erase(arguments.begin(), arguments.begin() + 2);
  return rows;
}

// How long one whole step (a run, a replay, a backup and restore, a rebuild) may take before
// the benchmark gives up on it: long enough for a slow, busy machine and a niced benchmark,
// short enough that a hang ends.
inline std::chrono::seconds limitFor(long long rows) {
  return std::chrono::seconds(300 + 120 * rows / 1000000);
}

namespace books_detail {

constexpr int kDays = 3650;  // ten years of business from 2015 on

inline std::string number(long long value) { return std::to_string(value); }

// The article a row sells, as PSQL over the row number r: a few articles sell most.
inline std::string articleOf(const std::string& r, long long articles) {
  const std::string a = number(std::max(1LL, articles));
  return "1 + MOD(" + r + " * 7919, " + a + ") * MOD(" + r + " * 104729 + 13, " + a + ") / " + a;
}

inline std::string articleName(const std::string& k) {
  return "DECODE(MOD(" + k +
         ", 12), 0, 'Espreso', 1, 'Kafa sa mlekom', 2, 'Coca-Cola 0,25 l', 3, "
         "'Kisela voda 0,33 l', 4, 'Pivo Jelen 0,5 l', 5, 'Ćevapi 10 kom', 6, 'Pljeskavica', 7, "
         "'Šopska salata', 8, 'Hleb beli 500 g', 9, 'Mleko 1 l', 10, 'Jogurt 1,5 l', "
         "'Čokolada 100 g') || ' ' || " +
         k;
}

inline std::string priceOf(const std::string& k) {
  return "(60 + MOD(" + k + " * 37, 940) + 0.90)";
}

inline std::string dateOf(const std::string& r, long long count) {
  return "(DATE '2015-01-01' + " + r + " * " + number(kDays) + " / " + number(count) + ")";
}

// The document of number j: its kind, number and partner, as PSQL assignments.
inline std::string documentOf(const std::string& j, long long documents) {
  return "t = MOD(" + j + ", 20); " +
         "vrdok = CASE WHEN t < 8 THEN '11' WHEN t < 16 THEN '31' WHEN t < 18 THEN '71' "
         "WHEN t = 18 THEN '41' ELSE '55' END; " +
         "brdok = DECODE(vrdok, '11', 'K-', '31', 'F-', '71', 'P-', '41', 'AV-', 'M-') || " + j +
         "; " + "d = " + dateOf(j, documents) + "; " + "obj = '0' || (1 + MOD(" + j + ", 3)); " +
         "partner = LPAD(CAST(1 + MOD(" + j + " * 13, 500) AS VARCHAR(4)), 4, '0'); ";
}

// One statement inserting rows [from, to) of a kind; body uses :r and the declared variables.
inline std::string block(long long from, long long to, const std::string& body) {
  return "EXECUTE BLOCK AS DECLARE r BIGINT = " + number(from) +
         "; DECLARE k INTEGER; DECLARE j BIGINT; DECLARE t INTEGER; DECLARE g BIGINT; "
         "DECLARE p INTEGER; DECLARE q NUMERIC(18,3); DECLARE c NUMERIC(18,3); DECLARE d DATE; "
         "DECLARE vrdok VARCHAR(2); DECLARE brdok VARCHAR(10); DECLARE obj VARCHAR(10); "
         "DECLARE partner VARCHAR(10); BEGIN WHILE (r < " +
         number(to) + ") DO BEGIN " + body + " r = r + 1; END END";
}

inline std::string articles(long long count) {
  return "k = r + 1; INSERT INTO NMDA (SIFART, NAZART, JEDMERE, CENA, PLANC, NNAB, NKOR, NPRO, "
         "NDAT, VRSTA, MAGVRSTA) VALUES ('S' || :k, " +
         articleName(":k") + ", DECODE(MOD(:k, 12), 8, 'KOM', 9, 'L', 10, 'L', 'KOM'), " +
         priceOf(":k") + ", " + priceOf(":k") + " * 0.8, " + priceOf(":k") + " * 0.6, " +
         priceOf(":k") + " * 0.6, " + priceOf(":k") + ", " + dateOf(":r", count) + ", '1', 'R');";
}

inline std::string tillLines(long long count, long long articleCount) {
  // About four lines a receipt, at one of forty tables in two rooms, by one of eight waiters.
  return "k = " + articleOf(":r", articleCount) +
         "; q = CASE WHEN MOD(:r, 9) = 0 THEN 0.350 ELSE 1 + MOD(:r, 3) END; "
         "INSERT INTO PROMET (ID, SIFKON, SIFSTO, GRUPA, SIFART, KOLART, CENA, IZNOS, POR, "
         "RACUN, DATUM, VREME, STAMP, OPIS, SALA, KUHINJA, OPIS2, FISKALNI, BRDOK) VALUES "
         "(:r + 100, 1 + MOD(:r / 29, 8), 1 + MOD(:r / 4, 40), 1 + MOD(:k, 12), 'S' || :k, :q, " +
         priceOf(":k") + ", :q * " + priceOf(":k") + ", 1 + MOD(:k, 2), :r / 4 + 1, " +
         dateOf(":r", count) + ", TIME '08:00:00' + MOD(:r * 13, 50400), 'D', " +
         articleName(":k") +
         ", 1 + MOD(:r / 4, 2), CASE WHEN MOD(:k, 3) = 0 THEN 'K' ELSE '.' END, '.', 1, "
         "'R' || (:r / 4 + 1));";
}

inline std::string documents(long long count) {
  return "j = r; " + documentOf(":j", count) +
         "INSERT INTO NKALK (ID, BRDOK, DATUM, OBJ, SIFKOM, RN, VRDOK) VALUES (:r + 100, :brdok, "
         ":d, :obj, :partner, 'RN-' || :r, :vrdok);";
}

inline std::string documentLines(long long count, long long documentCount, long long articleCount) {
  const std::string lines = number(count), docs = number(std::max(1LL, documentCount));
  // A line in a thousand has no quantity: the first run deletes those.
  return "j = :r * " + docs + " / " + lines + "; " + documentOf(":j", documentCount) +
         "p = :r - (:j * " + lines + " + " + docs + " - 1) / " + docs +
         " + 1; k = " + articleOf(":r", articleCount) +
         "; q = CASE WHEN MOD(:r, 997) = 0 THEN 0 ELSE 1 + MOD(:r * 7, 48) END; c = 40 + "
         "MOD(:k * 37, 900) + 0.5; INSERT INTO NKALKULA (ID, BRDOK, REDBR, DATUM, OBJ, SIFKOM, "
         "SIFART, RN, TARIFA, TIP, VRDOK, VC, KOLICINA, CENAN, CENAP, PSTOPA, IR, IRABATF) VALUES "
         "(:r + 100, :brdok, :p, :d, :obj, :partner, 'S' || :k, 'RN-' || :j, CASE WHEN MOD(:k, "
         "4) = 0 THEN 'A' ELSE 'Đ' END, DECODE(:vrdok, '11', 'K', '31', 'F', '71', CASE WHEN :p = "
         "1 THEN 'D' ELSE 'C' END, '41', 'H', CASE WHEN MOD(:r, 2) = 0 THEN 'X' ELSE 'N' END), "
         ":vrdok, CASE WHEN :obj = '02' THEN 'MP' ELSE 'VP' END, :q, :c, :c * 1.25, CASE WHEN "
         "MOD(:k, 4) = 0 THEN 10 ELSE 20 END, 0, 0);";
}

inline std::string ledgerRows(long long count) {
  // Postings of three rows: a sale, a purchase, a bank statement, a cash sale.
  return "g = :r / 3; p = MOD(:r, 3); t = MOD(:g, 4); c = (1000 + MOD(:g * 7919, 900000)) / "
         "100.00; q = CASE WHEN (:p = 0 AND :t <> 1) OR (:p = 2 AND :t = 1) THEN :c * 1.2 WHEN "
         "(:p = 1 AND :t <> 1) OR (:p = 0 AND :t = 1) THEN :c ELSE :c * 0.2 END; d = " +
         dateOf(":g * 3", count) +
         "; INSERT INTO FNALOGA (ID, BN, VD, BD, DAT, DUG, POT, KON, OJ, SIF, VALUTA, DATK, "
         "VRSTA, BRDOK, OPIS, REDBR) VALUES (:r + 100, 1 + :g / 500, DECODE(:t, 0, 'FAK', 1, "
         "'KAL', 2, 'IZV', 'BLA'), 'D-' || :g, :d, CASE WHEN :p = 0 OR (:p = 1 AND :t = 1) THEN "
         ":q ELSE 0 END, CASE WHEN :p = 0 OR (:p = 1 AND :t = 1) THEN 0 ELSE :q END, "
         "DECODE(:t * 3 + :p, 0, '2040', 1, '6040', 2, '4700', 3, '1320', 4, '2700', 5, '4350', "
         "6, '2410', 7, '2040', 8, '2040', 9, '2430', 10, '6040', '4700'), '01', "
         "LPAD(CAST(1 + MOD(:g * 13, 500) AS VARCHAR(4)), 4, '0'), :d + 15, :d, DECODE(:t, 0, "
         "'FAK', 1, 'KAL', 2, 'IZV', 'BLA'), 'F-' || :g, DECODE(:t, 0, 'Faktura kupcu ', 1, "
         "'Kalkulacija dobavljača ', 2, 'Izvod banke ', 'Blagajna ') || :g, :p + 1);";
}

}  // namespace books_detail

// Adds rows books of the size to the fixture database at path (its schema before or after
// an upgrade: only the columns both have are named).
inline void fillBooks(const std::string& path, long long rows) {
  namespace d = books_detail;
  const Books books = booksOf(rows);
  constexpr long long kRowsPerStatement = 1000000;
  const auto fill = [&](long long count, const auto& body) {
    for (long long from = 0; from < count; from += kRowsPerStatement) {
      testing::exec(path, d::block(from, std::min(count, from + kRowsPerStatement), body));
    }
  };
  fill(books.articles, d::articles(books.articles));
  fill(books.documents, d::documents(books.documents));
  fill(books.documentLines, d::documentLines(books.documentLines, books.documents, books.articles));
  fill(books.ledgerRows, d::ledgerRows(books.ledgerRows));
  fill(books.tillLines, d::tillLines(books.tillLines, books.articles));
}

inline void describeBooks(long long rows) {
  const Books books = booksOf(rows);
  std::printf(
      "books of %lld rows: %lld till lines (PROMET), %lld document lines (NKALKULA), %lld "
      "ledger rows (FNALOGA), %lld documents (NKALK), %lld articles (NMDA)\n",
      rows, books.tillLines, books.documentLines, books.ledgerRows, books.documents,
      books.articles);
}

}  // namespace velmor::bench
