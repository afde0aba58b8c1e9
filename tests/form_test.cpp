// The main window on Qt's offscreen platform, and the built program run without a screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/form1.h"
#include "db/fb.h"
#include "env/support.h"
#include "schema/steps.h"
#include "schema/views.h"
#include "tests/support/offscreen.h"
#include "tests/support/testing.h"
#include "tests/support/upgraded_schema.h"

namespace {

namespace t = velmor::testing;
using velmor::Window;
using velmor::testing::TempFolder;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

class Form : public ::testing::Test {
 protected:
  void SetUp() override {
    t::application();
    setenv("VELMOR_CMD", t::commandInterpreterExecutable().c_str(), 1);
    unsetenv("VELMOR_ACCESS_CODE");
    velmor::env::resetLibCacheForTests();
  }
  TempFolder folder;
};

TEST_F(Form, FormCreateFixesTheDatabasePath) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> settings;  // line two of "connection.ini", when there is one
    std::string expected;
    std::string label;  // the status label: control characters shown escaped
  };
  const std::string fromSettings = folder.file("knjig.fdb");
  const std::string withNul = folder.file("kn") + std::string(1, '\0') + "jig.fdb";
  const Case cases[] = {
      {{}, fromSettings, fromSettings, fromSettings},
      {{"*"}, fromSettings, fromSettings, fromSettings},
      // Case-sensitive file names: kept exactly as given.
      {{"/Podaci/Firma/Knjig.FDB"}, {}, "/Podaci/Firma/Knjig.FDB", "/Podaci/Firma/Knjig.FDB"},
      {{"/podaci/čačak/knjig.fdb", "second"},
       {},
       "/podaci/čačak/knjig.fdb",
       "/podaci/čačak/knjig.fdb"},
      {{"/podaci/kn\x01jig\tx.fdb"},
       {},
       "/podaci/kn\x01jig\tx.fdb",
       "/podaci/kn\\x01jig\\x09x.fdb"},
      {{"*"}, withNul, withNul, folder.file("kn\\x00jig.fdb")},
      // A right-to-left override would make "bdf.gijnk" read as "knjig.fdb".
      {{"/podaci/\u202ebdf.gijnk"},
       {},
       "/podaci/\u202ebdf.gijnk",
       "/podaci/\\xe2\\x80\\xaebdf.gijnk"},
      {{"/podaci/شركة/חברה.fdb"}, {}, "/podaci/شركة/חברה.fdb", "/podaci/شركة/חברה.fdb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::remove("connection.ini");
    if (c.settings) t::writeSettings(*c.settings);
    TForm1 form(c.arguments, TForm1::Mode::NoScreen);
    EXPECT_EQ(form.dbpath, c.expected);
    EXPECT_EQ(form.Label3->text().toStdString(), c.label);
    // A path from the command line reads no settings file, so none is created.
    EXPECT_EQ(t::fileExists("connection.ini"), c.settings.has_value());
  }
}

TEST_F(Form, WidgetsAtStart) {
  t::writeSettings(folder.file("knjig.fdb"));
  TForm1 form({}, TForm1::Mode::NoScreen);
  EXPECT_EQ(form.windowTitle(), "Velmor-v01");
  EXPECT_EQ(form.size(), QSize(682, 514));
  EXPECT_EQ(form.Panel3->height(), 50);
  EXPECT_EQ(form.Panel3->palette().color(QPalette::Window), QColor(192, 220, 192));
  EXPECT_EQ(form.Panel2->height(), 37);
  EXPECT_EQ(form.Panel2->palette().color(QPalette::Window), QColor(128, 128, 128));

  EXPECT_TRUE(form.Button1->isHidden());
  EXPECT_TRUE(form.Memo3->isHidden());
  EXPECT_TRUE(form.Panel1->isHidden());
  for (QWidget* shown : std::initializer_list<QWidget*>{
           form.Button2, form.Button3, form.Button4, form.Button5, form.Edit1, form.Label1,
           form.Label2, form.Label3, form.ListBox1, form.Memo1, form.Memo2, form.PageControl1,
           form.Panel2, form.Panel3}) {
    EXPECT_FALSE(shown->isHidden()) << shown->objectName().toStdString();
  }

  EXPECT_EQ(form.Button1->text(), "Zatvori");
  EXPECT_EQ(form.Button2->text(), "Rekonstrukcija");
  EXPECT_EQ(form.Button3->text(), "Ponovi");
  EXPECT_EQ(form.Button4->text(), "Drop");
  EXPECT_EQ(form.Button5->text(), "Kreiraj");
  EXPECT_EQ(form.Label1->text(), "Nadgradnja baza");
  EXPECT_TRUE(form.Label1->font().bold());
  EXPECT_EQ(form.Label1->font().pixelSize(), 21);
  EXPECT_EQ(form.Label2->text(), "Šifra za rekonstrukciju");
  EXPECT_TRUE(form.Label3->font().bold());
  EXPECT_EQ(form.Edit1->text(), "*");
  EXPECT_TRUE(form.Button2->isEnabled());
  EXPECT_EQ(form.ListBox1->count(), 0);

  ASSERT_EQ(form.PageControl1->count(), 2);
  EXPECT_EQ(form.PageControl1->tabText(0), "Log");
  EXPECT_EQ(form.PageControl1->tabText(1), "Oprez");
  EXPECT_EQ(form.PageControl1->widget(0), form.TabSheet1);
  EXPECT_EQ(form.PageControl1->widget(1), form.TabSheet2);
  EXPECT_EQ(form.PageControl1->currentIndex(), 0);
}

TEST_F(Form, MemosHoldTheComputedColumnStatements) {
  t::writeSettings(folder.file("knjig.fdb"));
  TForm1 form({}, TForm1::Mode::NoScreen);
  EXPECT_EQ(
      lines(form.Memo1->toPlainText().toStdString()),
      (std::vector<std::string>{
          "alter table nkalkula add ulk computed by",
          "( case when (tip = 'K') or (tip = 'V')   or (tip = 'P') then kolicina ",
          "                        when (tip = 'D') or (tip = 'S') or (tip = 'E') then kolicina ",
          "                        when (tip = 'X') and (obj=sifkom) then (kolicina*(-1))  ",
          "                        when (tip = 'X') and (obj<>sifkom) then kolicina        ",
          "                        when (tip = 'I') and (obj<>sifkom) then kolicina         ",
          "                        when (tip = 'R') and (obj=sifkom) then (kolicina*(-1))   ",
          "                        when (tip = 'R') and (obj=LOTBR) then kolicina           ",
          "                        when (tip = 'B') and ((vrsta='1') OR (vrsta='3') ) then "
          "kolicina   ",
          "                        else 0 end );  ",
      }));
  EXPECT_EQ(lines(form.Memo2->toPlainText().toStdString()),
            (std::vector<std::string>{
                "alter table nkalkula add izk computed by",
                "( case when (tip = 'F') then kolicina ",
                " when (tip = 'O') then kolicina ",
                " when (tip = 'B') then kolicina ",
                " when (tip = 'I') and (obj=sifkom)  then kolicina ",
                " when (tip = 'U') then kolicina ",
                " when (tip = 'T') then kolicina ",
                " when (tip = 'C') then kolicina ",
                " else 0   end ) ;",
            }));
}

// The hidden memos hold the texts the rebuild sends, and FILLPOPDV sends Memo3's rows.
TEST_F(Form, HiddenMemosHoldTheViewTextsAndTheVatSeedRows) {
  const std::string db = folder.file("knjig.fdb");
  t::createEmptyDatabase(db);
  t::writeSettings(db);
  TForm1 form({}, TForm1::Mode::NoScreen);
  const std::pair<QPlainTextEdit*, const char*> viewMemos[] = {
      {form.Memo_fdpupdv, "Memo_fdpupdv"}, {form.Memo_ft, "Memo_ft"},
      {form.Memo_frc, "Memo_frc"},         {form.Memo_frd, "Memo_frd"},
      {form.Memo_art, "Memo_art"},         {form.Memo_vrkartica, "Memo_vrkartica"},
      {form.Memo_vavansi, "Memo_vavansi"}};
  for (const auto& [memo, name] : viewMemos) {
    SCOPED_TRACE(name);
    EXPECT_EQ(lines(memo->toPlainText().toStdString()), velmor::views::memoLines(name));
  }
  EXPECT_TRUE(form.Memo_fdpu->toPlainText().isEmpty());
  EXPECT_TRUE(form.Memo_fnw->toPlainText().isEmpty());
  EXPECT_EQ(lines(form.Memo3->toPlainText().toStdString()).size(), 122u);

  t::RecordingWindow window;
  velmor::Steps(window, db).create("crtpopdv");
  form.FILLPOPDV();
  EXPECT_EQ(t::value(db, "SELECT COUNT(*) FROM POPDV"), "122");
}

TEST_F(Form, Edit1EnablesTheRebuildExactlyForTheAccessCode) {
  t::writeSettings(folder.file("knjig.fdb"));
  struct Case {
    const char* code;  // VELMOR_ACCESS_CODE; null: the default
    const char* typed;
    bool enabled;
  };
  const Case cases[] = {
      {nullptr, "418", true}, {nullptr, "418 ", false}, {nullptr, " 418", false},
      {nullptr, "41", false}, {nullptr, "4180", false}, {nullptr, "", false},
      {"7a9", "7a9", true},   {"7a9", "7A9", false},    {"7a9", "418", false},
  };
  TForm1 form({}, TForm1::Mode::NoScreen);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code ? c.code : "default") + " / '" + c.typed + "'");
    if (c.code) {
      setenv("VELMOR_ACCESS_CODE", c.code, 1);
    } else {
      unsetenv("VELMOR_ACCESS_CODE");
    }
    form.Edit1->setText(QStringLiteral("x"));  // a change even when the text stays the same
    form.Edit1->setText(QString::fromUtf8(c.typed));
    EXPECT_EQ(form.Button2->isEnabled(), c.enabled);
  }
}

// Runs action on the next modal box the window opens. The window may run the event loop before
// it opens the box (it answers the desktop while the engine works): it is looked for until then.
void onModal(const std::function<void(QMessageBox*)>& action) {
  auto* timer = new QTimer;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  QObject::connect(timer, &QTimer::timeout, [timer, action, until] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr && std::chrono::steady_clock::now() < until) return;
    timer->stop();
    timer->deleteLater();
    ASSERT_NE(box, nullptr) << "no box was opened";
    action(box);
  });
  timer->start(1);
}

void press(QWidget* widget, Qt::Key key) {
  QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

QPushButton* buttonNamed(QMessageBox* box, const char* text) {
  for (QAbstractButton* button : box->buttons()) {
    if (button->text() == QString::fromUtf8(text)) return qobject_cast<QPushButton*>(button);
  }
  return nullptr;
}

TEST_F(Form, QuestionDialogAnswers) {
  t::writeSettings(folder.file("knjig.fdb"));
  TForm1 form({}, TForm1::Mode::Screen);  // not shown: no activation, no run
  struct Case {
    const char* name;
    std::function<void(QMessageBox*)> act;
    Window::Answer expected;
  };
  const Case cases[] = {
      {"escape", [](QMessageBox* box) { press(box, Qt::Key_Escape); }, Window::Answer::None},
      {"close box", [](QMessageBox* box) { box->close(); }, Window::Answer::None},
      {"enter takes the default", [](QMessageBox* box) { press(box, Qt::Key_Return); },
       Window::Answer::Second},
      {"first", [](QMessageBox* box) { buttonNamed(box, "Produzi")->click(); },
       Window::Answer::First},
      {"second", [](QMessageBox* box) { buttonNamed(box, "Instaliraj server")->click(); },
       Window::Answer::Second},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool seen = false;
    onModal([&](QMessageBox* box) {
      seen = true;
      EXPECT_EQ(box->windowTitle(), "Pitanje ");
      EXPECT_EQ(box->text(), "Produži ili instaliraj server? ");
      QPushButton* first = buttonNamed(box, "Produzi");
      QPushButton* second = buttonNamed(box, "Instaliraj server");
      ASSERT_NE(first, nullptr);
      ASSERT_NE(second, nullptr);
      EXPECT_EQ(box->buttons().size(), 2);
      EXPECT_LT(first->x(), second->x());  // in this order
      EXPECT_TRUE(second->isDefault());
      c.act(box);
      if (box->isVisible()) box->done(-1);  // never leave the test waiting
    });
    EXPECT_EQ(form.question("Pitanje ", "Produži ili instaliraj server? ", "Produzi",
                            "Instaliraj server", 2),
              c.expected);
    EXPECT_TRUE(seen);
  }
}

// What a label shows, as the accessibility interface (a screen reader) gets it: the text with
// its markup taken away where the label reads it as rich text.
std::string shownText(QLabel* label) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
  return accessible != nullptr ? accessible->text(QAccessible::Name).toStdString() : "<none>";
}

// What the box shows of a text that holds piece: every label of the box that holds it.
std::string shownInBox(QMessageBox* box, const std::string& piece) {
  std::string shown;
  for (QLabel* label : box->findChildren<QLabel*>()) {
    if (label->text().toStdString().find(piece) != std::string::npos) shown += shownText(label);
  }
  return shown;
}

// A path from outside the program is shown as it is, never read as markup: a folder named
// "<b>firma</b>" keeps its brackets in the status label, in a message box, in a question and
// in the error box.
TEST_F(Form, MarkupInAPathIsShownAsItIs) {
  const std::string markup = "<b>firma</b>";
  const std::string path = folder.file(markup + "/knjig.fdb");
  t::writeSettings(path);
  TForm1 form({path}, TForm1::Mode::Screen);  // not shown: no activation, no run
  EXPECT_EQ(shownText(form.Label3), path);

  struct Case {
    const char* name;
    std::function<void()> open;  // opens the box and returns once it is closed
  };
  const Case cases[] = {
      {"message box", [&] { form.messageBox("Baza " + path + " nije dostupna."); }},
      {"question", [&] { (void)form.question("Pitanje", path + "?", "Da", "Ne", 1); }},
      // Drop works on the settings file's database, which is missing: the error names it.
      {"error box", [&] { form.Button4Click(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string shown;
    bool seen = false;
    onModal([&](QMessageBox* box) {
      seen = true;
      shown = shownInBox(box, markup);
      box->done(0);
    });
    c.open();
    EXPECT_TRUE(seen);
    EXPECT_NE(shown.find(path), std::string::npos) << shown;
  }
}

TEST_F(Form, LogLineAppendsAndSelectsAndColourPaintsTheList) {
  t::writeSettings(folder.file("knjig.fdb"));
  TForm1 form({}, TForm1::Mode::Screen);
  form.logLine("prvi");
  form.logLine("");
  form.logLine("a\n\rb");
  ASSERT_EQ(form.ListBox1->count(), 3);
  EXPECT_EQ(form.ListBox1->item(2)->text(), "a\n\rb");
  EXPECT_EQ(form.ListBox1->currentRow(), 2);
  EXPECT_TRUE(form.ListBox1->item(2)->isSelected());
  form.logColor(255, 255, 0);
  EXPECT_EQ(form.ListBox1->palette().color(QPalette::Base), QColor(255, 255, 0));
  form.clearLog();
  EXPECT_EQ(form.ListBox1->count(), 0);
}

// Counts the lines it measures: those the list holds no size for yet.
class MeasuringDelegate : public QStyledItemDelegate {
 public:
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!index.data(Qt::SizeHintRole).isValid()) ++measured;
    return QStyledItemDelegate::sizeHint(option, index);
  }
  mutable std::size_t measured = 0;
};

// A line wider than the list is read whole by scrolling to the end of the horizontal scroll bar,
// while the last line stays in sight; a list of lines that fit has no scroll bar. However often
// the list is laid out and painted, each line is measured once.
TEST_F(Form, LogLinesWiderThanTheListCanBeScrolledToTheirEnd) {
  t::writeSettings(folder.file("knjig.fdb"));
  TForm1 form({}, TForm1::Mode::Screen);
  // Laid out and painted as on a screen, but never activated: no run of its own.
  form.setAttribute(Qt::WA_DontShowOnScreen);
  form.show();
  MeasuringDelegate delegate;
  form.ListBox1->setItemDelegate(&delegate);
  const std::string server =
      "Baza /podaci/firma/knjig.fdb je na serveru: rezervna kopija je u "
      "/podaci/firma/backups.fbk, a povraćaj mora da se uradi na računaru servera. Baza nije "
      "menjana.";
  std::vector<std::string> many;
  for (int i = 0; i < 60; ++i) many.push_back("CREATE INDEX NKALK_" + std::to_string(i));
  auto with = [](std::vector<std::string> lines, std::size_t at, const std::string& line) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
    return lines;
  };
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::optional<std::size_t> wide;  // the row of the line wider than the list
  };
  const Case cases[] = {
      {"lines that fit", many, std::nullopt},
      {"the wide line last", with(many, many.size(), server), many.size()},
      {"the wide line first", with(many, 0, server), 0},
      {"the wide line alone", {server}, 0},
      {"a wider one among wide lines", with({server, server}, 1, server + " " + server), 1},
  };
  QListWidget* list = form.ListBox1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form.clearLog();
    delegate.measured = 0;
    for (const std::string& line : c.lines) {
      form.logLine(line);
      QCoreApplication::processEvents();  // laid out and painted between lines
    }
    EXPECT_EQ(delegate.measured, c.lines.size());
    QScrollBar* bar = list->horizontalScrollBar();
    QListWidgetItem* last = list->item(list->count() - 1);
    const QRect lastShown = list->visualItemRect(last);
    EXPECT_GE(lastShown.top(), 0) << "the last line is out of sight";
    EXPECT_LE(lastShown.bottom(), list->viewport()->height()) << "the last line is out of sight";
    if (!c.wide) {
      EXPECT_FALSE(bar->isVisible());
      continue;
    }
    ASSERT_TRUE(bar->isVisible());
    bar->setValue(bar->maximum());
    const QListWidgetItem* item = list->item(static_cast<int>(*c.wide));
    const QRect shown = list->visualItemRect(item);
    const int textWidth = list->fontMetrics().horizontalAdvance(item->text());
    ASSERT_GT(textWidth, list->viewport()->width());
    // At the end of the scroll bar the line's end is inside the list.
    EXPECT_GE(shown.width(), textWidth);
    EXPECT_LT(shown.left(), 0);
    EXPECT_LE(shown.right(), list->viewport()->width());
  }
}

std::vector<std::string> sent;
void recordSent(const std::string& statement, bool prepared) {
  if (!prepared) sent.push_back(statement);
}

// Drop and Kreiraj work on the settings file's database, the upgrade after Kreiraj on dbpath.
TEST_F(Form, DropAndKreirajActOnTheComputedColumns) {
  const std::string database = folder.file("knjig.fdb");
  t::createEmptyDatabase(database);
  t::exec(database,
          "CREATE TABLE NKALKULA (TIP CHAR(1), KOLICINA NUMERIC(18,3), OBJ INTEGER, "
          "SIFKOM INTEGER, LOTBR INTEGER, VRSTA CHAR(1))");
  t::writeSettings(database);
  TForm1 form({"/nowhere/other.fdb"}, TForm1::Mode::NoScreen);

  // Kreiraj sends the memos as the user left them, every line ended by CR LF.
  form.Memo2->setPlainText(
      QStringLiteral("alter table nkalkula add izk computed by\n(kolicina*2)"));
  sent.clear();
  velmor::db::stats().recorder = recordSent;
  form.Button5Click();
  velmor::db::stats().recorder = nullptr;
  EXPECT_TRUE(t::columnExists(database, "NKALKULA", "ULK"));
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0].rfind("alter table nkalkula add ulk computed by\r\n( case when", 0), 0u);
  // Ten lines; the last line's end and " ;" close the statement.
  EXPECT_EQ(t::occurrences(sent[0], "\r\n"), 9u);
  EXPECT_EQ(sent[1], "alter table nkalkula add izk computed by\r\n(kolicina*2)");
  bool edited = false;
  for (const t::ColumnInfo& column : t::columns(database, "NKALKULA")) {
    if (column.name == "IZK") edited = column.computedSource == "(kolicina*2)";
  }
  EXPECT_TRUE(edited);
  // The upgrade that follows worked on the command-line path: its failed connection check
  // left the settings, which name another database, as they were.
  EXPECT_EQ(t::crlfLines("connection.ini"), (std::vector<std::string>{"", database, database}));
  EXPECT_FALSE(t::fileExists("connection.rez"));

  form.Button4Click();
  EXPECT_FALSE(t::columnExists(database, "NKALKULA", "IZK"));
  EXPECT_FALSE(t::columnExists(database, "NKALKULA", "ULK"));

  // With IZK missing the first drop fails and ULK is not dropped.
  t::exec(database, "ALTER TABLE NKALKULA ADD ULK COMPUTED BY (KOLICINA)");
  form.Button4Click();
  EXPECT_TRUE(t::columnExists(database, "NKALKULA", "ULK"));
}

// "Drop" takes both computed columns or neither. Where the views use ULK the server refuses
// it, and both stay: the next upgrade runs as on a database where Drop was never pressed.
TEST_F(Form, DropTakesBothComputedColumnsOrNeither) {
  const std::string database = folder.file("knjig.fdb");
  t::createFixtureDatabase(database);
  ASSERT_EQ(velmor::testing::upgraded::runUnattended(database).status, 0);
  t::writeSettings(database);
  auto computed = [&] {
    return std::make_pair(t::columnExists(database, "NKALKULA", "IZK"),
                          t::columnExists(database, "NKALKULA", "ULK"));
  };
  {
    TForm1 form({database}, TForm1::Mode::NoScreen);
    form.Button4Click();
  }
  EXPECT_EQ(computed(), std::make_pair(true, true));
  const t::ProcessResult again = velmor::testing::upgraded::runUnattended(database);
  EXPECT_EQ(again.status, 0) << again.err;

  // Without the views both go, and "Kreiraj" brings both back.
  for (const velmor::views::DropStep& drop : velmor::views::dropOrder()) {
    if (t::relationExists(database, drop.view)) t::exec(database, "DROP VIEW " + drop.view);
  }
  TForm1 form({database}, TForm1::Mode::NoScreen);
  form.Button4Click();
  EXPECT_EQ(computed(), std::make_pair(false, false));
  form.Button5Click();
  EXPECT_EQ(computed(), std::make_pair(true, true));
}

// With a screen: the activation that only follows the run's own boxes closing starts no new
// run; the window activated again after the user was elsewhere runs again.
TEST_F(Form, ActivationsAfterTheRunsOwnBoxesStartNoRun) {
  t::writeSettings(folder.file("missing.fdb"));
  TForm1 form({}, TForm1::Mode::Screen);
  QWidget elsewhere;
  std::vector<std::string> shown;
  int idle = 0;
  int phase = 0;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown.push_back(box->text().toStdString());
      box->done(-1);
      idle = 0;
      return;
    }
    // Many turns of the loop after the last box: a run started by now has shown its first box.
    if (++idle < 50) return;
    idle = 0;
    switch (phase++) {
      case 0:  // the platform hands the activation back after the boxes
        form.activateWindow();
        break;
      case 1:
        elsewhere.show();
        elsewhere.activateWindow();
        break;
      case 2:  // the user comes back
        form.activateWindow();
        break;
      default:
        QCoreApplication::exit(0);
    }
  });
  driver.start(1);
  form.show();
  form.activateWindow();
  QCoreApplication::exec();

  // Per run: the warning, the question, the message about "connection.rez", the error.
  ASSERT_EQ(shown.size(), 8u);
  EXPECT_EQ(shown[1], "Produži ili instaliraj server? ");
  EXPECT_NE(shown[3].find("missing.fdb"), std::string::npos);
  EXPECT_EQ(shown[4], shown[0]);
}

// With a screen and a database on the command line: the program ends by itself after a run
// only when it met no error, or when the user chose to install the server (then with status 1:
// the run failed all the same).
TEST_F(Form, UnattendedRunThatFailsKeepsTheWindowOpenUnlessTheServerIsInstalled) {
  struct Case {
    const char* answer;
    int status;  // 7: still running when the test ended the loop
    std::vector<std::string> boxes;
  };
  const std::string warningStart = " VAŽNO !!!!";
  const std::string movedAside = "NEISPRAVNA KONEKCIJE ĆE BITI SAČUVANA KAO connection.rez !!!";
  const Case cases[] = {
      {"Produzi", 7, {warningStart, "question", movedAside, "error"}},
      {"Instaliraj server",
       1,
       {warningStart, "question", "Ponovo pokrenite program ", movedAside, "error"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    t::writeSettings(folder.file("missing.fdb"));
    TForm1 form({folder.file("missing.fdb")}, TForm1::Mode::Screen);
    std::vector<std::string> shown;
    bool errorClosed = false;
    int idle = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        idle = 0;
        if (QPushButton* button = buttonNamed(box, c.answer)) {
          shown.push_back("question");
          button->click();
        } else if (box->icon() == QMessageBox::Critical) {
          shown.push_back("error");
          errorClosed = true;
          box->done(0);
        } else {
          const std::string text = box->text().toStdString();
          shown.push_back(text.rfind(warningStart, 0) == 0 ? warningStart : text);
          box->done(0);
        }
        return;
      }
      // Many turns of the loop after the error box: a program ending by itself has ended.
      if (errorClosed && ++idle >= 100) QCoreApplication::exit(7);
    });
    driver.start(1);
    form.show();
    form.activateWindow();
    const int status = QCoreApplication::exec();
    driver.stop();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(shown, c.boxes);
    EXPECT_FALSE(t::fileExists("connection.ini"));
  }
}

// The message loop until the program ends; its exit status, or 7 after limitMs: a program that
// never ends must not hold the test.
int runUntilTheEnd(int limitMs) {
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
  guard.start(limitMs);
  return QCoreApplication::exec();
}

// The log list's lines.
std::vector<std::string> listLines(const TForm1& form) {
  std::vector<std::string> all;
  for (int row = 0; row < form.ListBox1->count(); ++row) {
    all.push_back(form.ListBox1->item(row)->text().toStdString());
  }
  return all;
}

// A close request that comes while a command of the rebuild runs (a window manager's request,
// through the platform) is refused for now and said once in the log list; the rebuild goes on
// to its end, and then the program ends, with 0 only when the rebuild succeeded.
TEST_F(Form, CloseDuringARebuildEndsTheProgramOnceTheRebuildHasEnded) {
  const std::string closing = "Program će se zatvoriti kada se rekonstrukcija završi.";
  struct Case {
    const char* name;
    std::string gbak;  // what the stand-in does after its pause
    int status;
    std::string lastLine;
  };
  const Case cases[] = {
      {"the rebuild succeeds", std::string("exec ") + t::kSystemGbak + " \"$@\"", 0,
       "Rekonstrukcija je završena."},
      {"the rebuild fails", "exit 1", 1,
       "Rekonstrukcija nije uspela - baza je ostavljena kakva je bila."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder working;
    velmor::env::resetLibCacheForTests();
    const std::string database = working.file("knjig.fdb");
    t::createEmptyDatabase(database);
    t::writeSettings(database);
    t::installRebuildTools();
    std::filesystem::remove("gbak");
    t::writeFile("gbak", "#!/bin/sh\nsleep 0.3\n" + c.gbak + "\n");
    ASSERT_EQ(::chmod("gbak", 0755), 0);

    TForm1 form({}, TForm1::Mode::Screen);  // never shown: no activation, no run of its own
    form.winId();                           // the platform's window, where close requests go
    form.Edit1->setText(QStringLiteral("418"));
    auto backupRow = [&] {
      const std::vector<std::string> all = listLines(form);
      return std::find_if(all.begin(), all.end(),
                          [](const std::string& line) { return line.starts_with("gbak -v -t "); }) -
             all.begin();
    };
    // Twice while the backup command runs.
    std::vector<bool> accepted;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
      if (accepted.size() < 2 && backupRow() < form.ListBox1->count()) {
        accepted.push_back(form.windowHandle()->close());
      }
    });
    user.start(20);
    QTimer::singleShot(0, &form, [&form] { form.Button2Click(); });
    const int status = runUntilTheEnd(30000);

    EXPECT_EQ(status, c.status);
    EXPECT_EQ(accepted, (std::vector<bool>{false, false}));
    const std::vector<std::string> all = listLines(form);
    ASSERT_EQ(std::count(all.begin(), all.end(), closing), 1) << ::testing::PrintToString(all);
    const auto said = std::find(all.begin(), all.end(), closing);
    // Said while the backup ran, and the rebuild went on after it to its end.
    EXPECT_GT(said - all.begin(), backupRow());
    EXPECT_LT(said - all.begin() + 1, static_cast<std::ptrdiff_t>(all.size()));
    EXPECT_NE(t::readFile("log.txt").find(">" + c.lastLine + "\r\n"), std::string::npos);
  }
}

// A close request that comes while a run of the upgrade is in progress (a window manager's
// request, through the platform) is refused for now and said once in the log list; the run goes
// on to its end, and then the program ends, with 0 only when the run succeeded.
TEST_F(Form, CloseDuringAnUpgradeRunEndsTheProgramOnceTheRunHasEnded) {
  const std::string closing = "Program će se zatvoriti kada se nadgradnja završi.";
  struct Case {
    const char* name;
    const char* breaking;  // a statement that makes the run fail half-way
    int status;
  };
  const Case cases[] = {
      {"the run succeeds", nullptr, 0},
      {"the run fails", "DROP TABLE USERS", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder working;
    velmor::env::resetLibCacheForTests();
    const std::string database = working.file("knjig.fdb");
    t::createFixtureDatabase(database);
    ASSERT_EQ(velmor::testing::upgraded::runUnattended(database).status, 0);
    if (c.breaking != nullptr) t::exec(database, c.breaking);
    t::writeSettings(database);
    std::remove("log.txt");

    TForm1 form({}, TForm1::Mode::Screen);  // never shown: no activation, no run of its own
    form.winId();                           // the platform's window, where close requests go
    // Twice once the run has begun its steps (after its two path lines).
    std::vector<bool> accepted;
    bool errorShown = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        errorShown = box->icon() == QMessageBox::Critical;
        box->done(0);
      } else if (accepted.size() < 2 && form.ListBox1->count() > 2) {
        accepted.push_back(form.windowHandle()->close());
      }
    });
    user.start(20);
    QTimer::singleShot(0, &form, [&form] { form.Button3Click(); });
    const int status = runUntilTheEnd(60000);

    EXPECT_EQ(status, c.status);
    EXPECT_EQ(errorShown, c.breaking != nullptr);
    EXPECT_EQ(accepted, (std::vector<bool>{false, false}));
    const std::vector<std::string> all = listLines(form);
    ASSERT_EQ(std::count(all.begin(), all.end(), closing), 1) << ::testing::PrintToString(all);
    // Said while the run went on, which went on after it.
    const auto said = std::find(all.begin(), all.end(), closing) - all.begin();
    EXPECT_GT(said, 2);
    EXPECT_LT(said + 1, static_cast<std::ptrdiff_t>(all.size()));
    if (c.breaking == nullptr) {
      EXPECT_EQ(all.back(), "CREATE INDEX NKALK_OBJ ON NKALK (OBJ);");
    }
  }
}

// The built program without a display.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("VELMOR_CMD");
  }
  TempFolder folder;
};

TEST_F(Program, MissingDatabaseEndsWithTheErrorOnStandardError) {
  const std::string database = folder.file("missing.fdb");
  t::writeSettings(database);
  const t::ProcessResult result = t::runProcess(t::velmorExecutable(), {database});
  EXPECT_NE(result.status, 0);
  EXPECT_EQ(lines(result.out),
            (std::vector<std::string>{database, database + " / " + folder.file("libfbclient.so")}));
  EXPECT_NE(result.err.find("NEISPRAVNA KONEKCIJE ĆE BITI SAČUVANA KAO connection.rez !!!\n"),
            std::string::npos);
  EXPECT_NE(result.err.find(" VAŽNO !!!!   *** Nemate pristup podacima ***"), std::string::npos);
  EXPECT_NE(result.err.find(database), std::string::npos);  // the connect error
  EXPECT_TRUE(t::fileExists("connection.rez"));
  EXPECT_FALSE(t::fileExists("connection.ini"));
}

// Log lines written before the upgrade sets its formats carry the system's short date form.
TEST_F(Program, LogLinesBeforeTheUpgradeFollowTheSystemDateFormat) {
  struct Case {
    const char* locale;
    const char* datePattern;
  };
  const Case cases[] = {
      {"de_DE.UTF-8", R"(^\d\d\.\d\d\.\d\d - .*)"},      // dd.MM.yy
      {"en_US.UTF-8", R"(^\d{1,2}/\d{1,2}/\d\d - .*)"},  // M/d/yy
      {"C", R"(^\d{4}-\d\d-\d\d - .*)"},                 // month names: the built-in form
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    std::remove("log.txt");
    t::runProcess(t::velmorExecutable(), {folder.file("missing.fdb")},
                  {std::string("LC_ALL=") + c.locale, std::string("LANG=") + c.locale});
    const std::vector<std::string> log = t::crlfLines("log.txt");
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(std::regex_match(log.front(), std::regex(c.datePattern))) << log.front();
  }
}

// The whole upgrade and view rebuild on the fixture database.
TEST(FullRun, UnattendedRunOnTheFixtureEndsByItself) {
  TempFolder folder;
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("QT_QPA_PLATFORM");
  unsetenv("VELMOR_CMD");
  const std::string database = folder.file("knjig.fdb");
  t::createFixtureDatabase(database);
  const t::ProcessResult result = t::runProcess(t::velmorExecutable(), {database});
  EXPECT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> out = lines(result.out);
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out[0], database);
  EXPECT_EQ(out[1], database + " / " + folder.file("libfbclient.so"));
  EXPECT_TRUE(t::relationExists(database, "RACUNI"));
}

}  // namespace
