#include "app/form1.h"

#include <dlfcn.h>
#include <signal.h>
#include <xcb/xcb.h>  // the layout of X's events only: nothing of it is linked

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>

#include "app/hold.h"
#include "app/stop.h"
#include "app/upgrade.h"
#include "db/fb.h"
#include "env/support.h"
#include "schema/popdv.h"
#include "schema/views.h"

namespace {

const char* const kMemo1Lines[] = {
    "alter table nkalkula add ulk computed by",
    "( case when (tip = 'K') or (tip = 'V')   or (tip = 'P') then kolicina ",
    "                        when (tip = 'D') or (tip = 'S') or (tip = 'E') then kolicina ",
    "                        when (tip = 'X') and (obj=sifkom) then (kolicina*(-1))  ",
    "                        when (tip = 'X') and (obj<>sifkom) then kolicina        ",
    "                        when (tip = 'I') and (obj<>sifkom) then kolicina         ",
    "                        when (tip = 'R') and (obj=sifkom) then (kolicina*(-1))   ",
    "                        when (tip = 'R') and (obj=LOTBR) then kolicina           ",
    "                        when (tip = 'B') and ((vrsta='1') OR (vrsta='3') ) then kolicina   ",
    "                        else 0 end );  ",
};

const char* const kMemo2Lines[] = {
    "alter table nkalkula add izk computed by",
    "( case when (tip = 'F') then kolicina ",
    " when (tip = 'O') then kolicina ",
    " when (tip = 'B') then kolicina ",
    " when (tip = 'I') and (obj=sifkom)  then kolicina ",
    " when (tip = 'U') then kolicina ",
    " when (tip = 'T') then kolicina ",
    " when (tip = 'C') then kolicina ",
    " else 0   end ) ;",
};

template <std::size_t N>
QString joinLines(const char* const (&lines)[N]) {
  QStringList list;
  for (const char* line : lines) list << QString::fromUtf8(line);
  return list.join(QLatin1Char('\n'));
}

// A memo's lines as one statement text, every line (the last one too) ended by CR LF.
std::string memoStatement(const QPlainTextEdit* memo) {
  std::string text;
  for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next()) {
    text += block.text().toStdString();
    text += "\r\n";
  }
  return text;
}

QWidget* colouredPanel(QWidget* parent, int height, const QColor& colour) {
  auto* panel = new QWidget(parent);
  panel->setFixedHeight(height);
  panel->setAutoFillBackground(true);
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, colour);
  panel->setPalette(palette);
  return panel;
}

QPlainTextEdit* hiddenMemo(QWidget* parent, const char* name,
                           const std::vector<std::string>& lines) {
  QStringList text;
  for (const std::string& line : lines) text << QString::fromStdString(line);
  auto* memo = new QPlainTextEdit(text.join(QLatin1Char('\n')), parent);
  memo->setObjectName(QString::fromLatin1(name));
  return memo;
}

// The view texts live in schema/ so that the rebuild and its tests need no window.
QPlainTextEdit* viewMemo(QWidget* parent, const char* name) {
  return hiddenMemo(parent, name, velmor::views::memoLines(name));
}

long long steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A stream that failed once (its pipe's reader is gone) takes nothing more; the run goes on.
void writeLine(std::FILE* stream, const std::string& text) {
  if (std::ferror(stream)) return;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

// The connection to the X server broke (the server ended, or the display went away). The
// toolkit, once it sees that in its event loop, ends the program at once (status 1) wherever
// the program stands; looked at first, it leaves the program the choice. X's client library is
// the toolkit's own, already loaded: nothing of it is linked here.
bool displayBroken() {
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return false;
  using HasError = decltype(&xcb_connection_has_error);
  static const HasError hasError = [] {
    void* library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_NOLOAD);
    return library != nullptr
               ? reinterpret_cast<HasError>(::dlsym(library, "xcb_connection_has_error"))
               : nullptr;
  }();
  return hasError != nullptr && hasError(x11->connection()) != 0;
}

// Escape and the close box leave the question unanswered: a plain message box would instead
// click its "no" button, which here means installing the server.
class QuestionBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Cancel)) {
      reject();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }
  void closeEvent(QCloseEvent* event) override { QDialog::closeEvent(event); }
};

const char* const kStoppedRun =
    "Velmor je zaustavljen pre kraja nadgradnje; svaka izvršena naredba je sačuvana, a ponovno "
    "pokretanje Velmora završava nadgradnju.";
const char* const kStoppedDrop =
    "Velmor je zaustavljen pre uklanjanja kolona IZK i ULK; baza nije menjana.";
const char* const kClosesAfterRebuild = "Program će se zatvoriti kada se rekonstrukcija završi.";
const char* const kClosesAfterUpgrade = "Program će se zatvoriti kada se nadgradnja završi.";

}  // namespace

// On X, a window destroyed by another client (xdotool windowclose) reaches Qt only as a
// DestroyNotify, which it turns into no close: the program would run on without a window until
// a signal. Only the window's current id counts: Qt replacing a window of its own ends nothing.
class TForm1::DestroyWatch : public QAbstractNativeEventFilter {
 public:
  explicit DestroyWatch(TForm1& form) : form_(form) { qApp->installNativeEventFilter(this); }
  ~DestroyWatch() override { qApp->removeNativeEventFilter(this); }
  DestroyWatch(const DestroyWatch&) = delete;
  DestroyWatch& operator=(const DestroyWatch&) = delete;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client.
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    const WId window = form_.internalWinId();
    if (window == 0 || destroyed->window != window) return false;
    form_.windowDestroyed();
    return false;
  }

 private:
  TForm1& form_;
};

TForm1::TForm1(std::vector<std::string> arguments, Mode mode, QWidget* parent)
    : QWidget(parent), arguments_(std::move(arguments)), mode_(mode) {
  // Where nobody can close the window, no argument means the settings file's database, and the
  // program ends after its run.
  if (mode_ == Mode::NoScreen && arguments_.empty()) arguments_.push_back("*");
  buildWidgets();
  qApp->installEventFilter(this);
  if (mode_ == Mode::Screen) destroyWatch_ = std::make_unique<DestroyWatch>(*this);
  FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::buildWidgets() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Velmor-v01"));
  resize(682, 514);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  Panel3 = colouredPanel(this, 50, QColor(192, 220, 192));
  Panel3->setObjectName(QStringLiteral("Panel3"));
  Label1 = new QLabel(QStringLiteral("Nadgradnja baza"), Panel3);
  Label1->setObjectName(QStringLiteral("Label1"));
  QFont titleFont = Label1->font();
  titleFont.setBold(true);
  titleFont.setPixelSize(21);
  Label1->setFont(titleFont);
  Label1->setGeometry(8, 12, 200, 26);
  Label2 = new QLabel(QStringLiteral("Šifra za rekonstrukciju"), Panel3);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(236, 2, 140, 18);
  Edit1 = new QLineEdit(QStringLiteral("*"), Panel3);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(236, 21, 134, 25);
  Button2 = new QPushButton(QStringLiteral("Rekonstrukcija"), Panel3);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(376, 11, 110, 28);
  Button3 = new QPushButton(QStringLiteral("Ponovi"), Panel3);
  Button3->setObjectName(QStringLiteral("Button3"));
  Button3->setGeometry(494, 11, 90, 28);
  Button1 = new QPushButton(QStringLiteral("Zatvori"), Panel3);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(590, 11, 84, 28);
  Button1->hide();
  layout->addWidget(Panel3);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  auto* logLayout = new QVBoxLayout(TabSheet1);
  logLayout->setContentsMargins(0, 0, 0, 0);
  ListBox1 = new QListWidget(TabSheet1);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  // A line wider than the list is read whole by scrolling: the list is as wide as its widest
  // line, whose width logLine measured once.
  ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  logLayout->addWidget(ListBox1);
  Memo3 = hiddenMemo(TabSheet1, "Memo3", velmor::popdvSeedLines());
  Memo3->hide();
  PageControl1->addTab(TabSheet1, QStringLiteral("Log"));

  TabSheet2 = new QWidget;
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  auto* cautionLayout = new QVBoxLayout(TabSheet2);
  Memo1 = new QPlainTextEdit(joinLines(kMemo1Lines), TabSheet2);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Button4 = new QPushButton(QStringLiteral("Drop"), TabSheet2);
  Button4->setObjectName(QStringLiteral("Button4"));
  Memo2 = new QPlainTextEdit(joinLines(kMemo2Lines), TabSheet2);
  Memo2->setObjectName(QStringLiteral("Memo2"));
  Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Button5 = new QPushButton(QStringLiteral("Kreiraj"), TabSheet2);
  Button5->setObjectName(QStringLiteral("Button5"));
  cautionLayout->addWidget(Memo1);
  cautionLayout->addWidget(Button4, 0, Qt::AlignLeft);
  cautionLayout->addWidget(Memo2);
  cautionLayout->addWidget(Button5, 0, Qt::AlignLeft);
  PageControl1->addTab(TabSheet2, QStringLiteral("Oprez"));
  PageControl1->setCurrentIndex(0);
  layout->addWidget(PageControl1, 1);

  Panel2 = colouredPanel(this, 37, QColor(128, 128, 128));
  Panel2->setObjectName(QStringLiteral("Panel2"));
  auto* statusLayout = new QHBoxLayout(Panel2);
  Label3 = new QLabel(QStringLiteral("*"), Panel2);
  Label3->setObjectName(QStringLiteral("Label3"));
  // It shows a path: a folder named "<b>firma</b>" keeps its brackets.
  Label3->setTextFormat(Qt::PlainText);
  QFont pathFont = Label3->font();
  pathFont.setBold(true);
  Label3->setFont(pathFont);
  statusLayout->addWidget(Label3);
  layout->addWidget(Panel2);

  // The view texts; never shown.
  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Memo_vavansi = viewMemo(Panel1, "Memo_vavansi");
  Memo_vrkartica = viewMemo(Panel1, "Memo_vrkartica");
  Memo_fdpupdv = viewMemo(Panel1, "Memo_fdpupdv");
  Memo_art = viewMemo(Panel1, "Memo_art");
  Memo_frd = viewMemo(Panel1, "Memo_frd");
  Memo_frc = viewMemo(Panel1, "Memo_frc");
  Memo_fnw = viewMemo(Panel1, "Memo_fnw");
  Memo_ft = viewMemo(Panel1, "Memo_ft");
  Memo_fdpu = viewMemo(Panel1, "Memo_fdpu");
  Panel1->hide();

  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
  // Connected after the initial text is set: Button2 starts enabled.
  connect(Edit1, &QLineEdit::textChanged, this, &TForm1::Edit1Change);
  connect(Memo2, &QPlainTextEdit::textChanged, this, &TForm1::Memo2Change);
  connect(Memo3, &QPlainTextEdit::textChanged, this, &TForm1::Memo3Change);
  connect(Memo_ft, &QPlainTextEdit::textChanged, this, &TForm1::Memo_ftChange);
}

void TForm1::FormCreate() {
  runHandler([this] {
    dbpath = std::string(1, '*');  // not = "*": GCC 12 -O2 reports a false -Wrestrict
    // Linux file names are case-sensitive: the argument is kept exactly as given.
    if (!arguments_.empty()) dbpath = arguments_.front();
    if (dbpath == "*") dbpath = velmor::env::con_database();
    Label3->setText(QString::fromStdString(velmor::db::escapeControlCharacters(dbpath)));
  });
}

void TForm1::FormActivate() {
  runHandler([this] {
    velmor::stop::setLeftIfEndedNow(velmor::stop::leftByRun());
    velmor::Upgrade upgrade(*this, dbpath);
    velmor::DatabaseHold hold;
    upgrade.setHold(&hold);
    upgrade.nadgradi();
    upgrade.fdpu();
    runSucceeded_ = true;
    if (!arguments_.empty()) terminate();
  });
}

void TForm1::Button1Click() {
  runHandler([this] {
    terminate();
    close();
  });
}

void TForm1::Button2Click() {
  velmor::Upgrade upgrade(*this, dbpath);
  runHandler(
      [this, &upgrade] {
        using Outcome = velmor::Upgrade::RebuildOutcome;
        rebuilding_ = true;
        // A rebuild counts as a run: a failed one, or one cut off, is no success to end on.
        const bool before = runSucceeded_;
        runSucceeded_ = false;
        const Outcome outcome = upgrade.rebuild(Edit1->text().toStdString());
        runSucceeded_ = outcome == Outcome::NotStarted ? before : outcome != Outcome::Failed;
      },
      [&upgrade] { return upgrade.stopLine(); });
}

void TForm1::Button3Click() {
  runHandler([this] {
    velmor::stop::setLeftIfEndedNow(velmor::stop::leftByRun());
    velmor::Upgrade upgrade(*this, dbpath);
    velmor::DatabaseHold hold;
    upgrade.setHold(&hold);
    upgrade.nadgradi();
    runSucceeded_ = true;
  });
}

void TForm1::Button4Click() {
  // Both columns or neither: with one of them gone, "Kreiraj" and every later upgrade would
  // fail on the other.
  runHandler(
      [] {
        velmor::env::runsqlTogether(
            {"ALTER TABLE NKALKULA DROP IZK ;", "ALTER TABLE NKALKULA DROP ULK ;"});
      },
      [] { return std::string(kStoppedDrop); });
}

void TForm1::Button5Click() {
  runHandler([this] {
    velmor::stop::setLeftIfEndedNow(velmor::stop::leftByRun());
    velmor::env::runsql(memoStatement(Memo1));
    velmor::env::runsql(memoStatement(Memo2));
    velmor::Upgrade upgrade(*this, dbpath);
    velmor::DatabaseHold hold;
    upgrade.setHold(&hold);
    upgrade.nadgradi();
    runSucceeded_ = true;
  });
}

void TForm1::Edit1Change() {
  Button2->setEnabled(Edit1->text().toStdString() == velmor::env::accessCode());
}

void TForm1::Memo2Change() {}

void TForm1::Memo3Change() {}

void TForm1::FILLPOPDV() {
  velmor::Upgrade upgrade(*this, dbpath);
  velmor::FILLPOPDV(upgrade, memoStatement(Memo3));
}

void TForm1::Memo_ftChange() {}

void TForm1::logLine(const std::string& text) {
  if (mode_ == Mode::NoScreen) {
    // Nobody sees the list: it keeps the line, and is laid out and has its last line selected
    // once, when the event loop runs again, instead of on every line.
    ListBox1->addItem(QString::fromStdString(text));
    writeLine(stdout, text);
    if (!logSelectionQueued_) {
      logSelectionQueued_ = true;
      QTimer::singleShot(0, this, [this] {
        logSelectionQueued_ = false;
        ListBox1->setCurrentRow(ListBox1->count() - 1);
      });
    }
    return;
  }
  if (displayLost_) {
    // Kept for nobody to see; standard error gets what matters when the program ends.
    ListBox1->addItem(QString::fromStdString(text));
    return;
  }
  // The view's own item options (protected in QListView), to measure a line as the view would.
  struct View : QListWidget {
    static QStyleOptionViewItem options(const QListWidget* list) {
      QStyleOptionViewItem options;
      (list->*&View::initViewItemOption)(&options);
      return options;
    }
  };
  // Each line is measured once: the relayout that every appended line causes would otherwise
  // lay out the text of every line in the list again.
  auto* item = new QListWidgetItem(QString::fromStdString(text), ListBox1);
  const int row = ListBox1->count() - 1;
  item->setSizeHint(ListBox1->itemDelegate()->sizeHint(View::options(ListBox1),
                                                       ListBox1->model()->index(row, 0)));
  ListBox1->setCurrentRow(row);
  // Painted at once, but not more often than a screen shows; a line that comes sooner is
  // painted with a later one, or when the run gives the event loop back.
  constexpr long long kFrameMs = 16;
  if (steadyMs() - logPaintedMs_ < kFrameMs) {
    ListBox1->update();
    return;
  }
  ListBox1->repaint();
  logPaintedMs_ = steadyMs();
}

void TForm1::clearLog() { ListBox1->clear(); }

void TForm1::logColor(int red, int green, int blue) {
  QPalette palette = ListBox1->palette();
  palette.setColor(QPalette::Base, QColor(red, green, blue));
  ListBox1->setPalette(palette);
  // A few times a run, and it marks the run's phase: painted at once with a screen.
  if (mode_ == Mode::NoScreen || displayLost_) return;
  ListBox1->repaint();
  logPaintedMs_ = steadyMs();
}

void TForm1::repaintWindow() {
  if (!displayLost_) repaint();
}

void TForm1::enableCloseButton() { Button1->setEnabled(true); }

// A stop asked for while a box was up (or before it) ends the run where it stands.
void TForm1::messageBox(const std::string& text) {
  velmor::db::throwIfStopRequested();
  if (mode_ == Mode::NoScreen) {
    writeLine(stderr, text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, title(), QString::fromStdString(text), QMessageBox::Ok,
                  this);
  box.setTextFormat(Qt::PlainText);  // a box's text may hold paths and the engine's words
  box.exec();
  velmor::db::throwIfStopRequested();
}

velmor::Window::Answer TForm1::question(const std::string& caption, const std::string& text,
                                        const std::string& firstButton,
                                        const std::string& secondButton, int defaultButton) {
  velmor::db::throwIfStopRequested();
  if (mode_ == Mode::NoScreen) return Answer::None;
  QuestionBox box(QMessageBox::Question, QString::fromStdString(caption),
                  QString::fromStdString(text), QMessageBox::NoButton, this);
  box.setTextFormat(Qt::PlainText);
  // One role for both keeps them in the given order whatever the platform's button layout.
  QPushButton* first = box.addButton(QString::fromStdString(firstButton), QMessageBox::YesRole);
  QPushButton* second = box.addButton(QString::fromStdString(secondButton), QMessageBox::YesRole);
  if (defaultButton == 1) box.setDefaultButton(first);
  if (defaultButton == 2) box.setDefaultButton(second);
  box.exec();
  velmor::db::throwIfStopRequested();
  if (box.clickedButton() == first) return Answer::First;
  if (box.clickedButton() == second) return Answer::Second;
  return Answer::None;
}

void TForm1::terminate() { terminateRequested_ = true; }

void TForm1::keepAnswering() {
  if (mode_ == Mode::Screen && !displayLost_ && displayBroken()) loseDisplay();
  if (displayLost_) return;
  // Input stays dropped (running_ holds); a close request is taken and carried out once the
  // run has ended (closeEvent).
  answering_ = true;
  QCoreApplication::processEvents();
  answering_ = false;
  // Whatever the list was waiting to show is painted now: a line that comes within the frame
  // waits for the next one.
  logPaintedMs_ = steadyMs();
}

void TForm1::loseDisplay() {
  // As a hang-up: the run stops and a rebuild undoes or finishes what it made, as for SIGHUP;
  // nothing is painted any more, and the program ends with the run instead of in the toolkit.
  displayLost_ = true;
  if (stopSignal_ == 0) stopSignal_ = SIGHUP;
  // The first stop: a SIGINT or SIGTERM from now on is the second, and ends the program at once.
  velmor::stop::requestWithoutSignal();
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (running_) {
    // A close is no stop: the run (a statement, a rebuild's command) goes on to its end, the
    // window stays and says so, and the program ends with the run.
    event->ignore();
    if (answering_ && !closePending_) {
      logLine(rebuilding_ ? kClosesAfterRebuild : kClosesAfterUpgrade);
    }
    endAfterRun();
    return;
  }
  QWidget::closeEvent(event);
}

void TForm1::endAfterRun() {
  closePending_ = true;
  terminate();
}

void TForm1::windowDestroyed() {
  if (running_) {
    endAfterRun();
    return;
  }
  // Ended as when the user closes the idle window, once the platform's event is handled.
  QTimer::singleShot(0, this, [this] {
    if (running_) {
      endAfterRun();
    } else {
      close();
    }
  });
}

bool TForm1::event(QEvent* event) {
  if (event->type() == QEvent::WindowDeactivate && running_) ignoreNextActivation_ = true;
  if (event->type() == QEvent::WindowDeactivate && !running_) ignoreNextActivation_ = false;
  if (event->type() == QEvent::WindowActivate) {
    // A run in progress ignores activations; so does the activation that only follows the
    // run's own dialogs closing, or every run that shows a box would start the next one.
    if (running_ || ignoreNextActivation_) {
      ignoreNextActivation_ = false;
    } else if (!activationQueued_ && !ending_) {
      // Run once the activation itself has been handled, from the message loop.
      activationQueued_ = true;
      QTimer::singleShot(0, this, [this] {
        activationQueued_ = false;
        if (!running_ && !ending_) FormActivate();
      });
    }
  }
  return QWidget::event(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (!running_) return false;
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
      break;
    default:
      return false;
  }
  // The run's own boxes and question are windows of their own and keep their input.
  if (watched == windowHandle()) return true;
  auto* widget = qobject_cast<QWidget*>(watched);
  return widget != nullptr && widget->window() == this;
}

void TForm1::runHandler(const std::function<void()>& body,
                        const std::function<std::string()>& stoppedLine) {
  const bool outermost = !running_;
  running_ = true;
  try {
    // With a screen the window paints and answers while a call into the database lasts, as
    // while a command of the rebuild runs.
    std::optional<velmor::db::WhileWaiting> answering;
    if (outermost && mode_ == Mode::Screen) answering.emplace([this] { keepAnswering(); });
    body();
  } catch (const velmor::db::Interrupted&) {
    runSucceeded_ = false;
    interrupted_ = true;
  } catch (const std::exception& error) {
    runSucceeded_ = false;
    showError(error.what());
  }
  if (!outermost) return;
  // Input that the platform queued while the run blocked the window arrives now: it is taken
  // in and dropped (the filter holds while running_), and so is what the window system still
  // had on its way.
  if (!displayLost_) QGuiApplication::sync();
  running_ = false;
  rebuilding_ = false;
  // A rebuild's undoing that did not end leaves its files, or the database shut down.
  velmor::stop::setLeftIfEndedNow(velmor::Upgrade::leftAfterRebuilds());
  if (interrupted_) {
    const std::string line = stoppedLine ? stoppedLine() : std::string();
    writeLine(stderr, line.empty() ? kStoppedRun : line);
  }
  if (terminateRequested_ || failed_ || stopSignal_ != 0) endApplication();
}

void TForm1::stopBySignal(int signalNumber) {
  if (stopSignal_ == 0) stopSignal_ = signalNumber;
  if (!running_) {
    endApplication();
    return;
  }
  // The run's box, question or error box is closed; the run stops at its next step.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QDialog*>(widget); dialog != nullptr && dialog->isVisible()) {
      dialog->reject();
    }
  }
}

void TForm1::showError(const std::string& message) {
  if (mode_ == Mode::NoScreen) {
    // Nobody could close an error box: report it and end with a failure status.
    writeLine(stderr, message);
    failed_ = true;
    return;
  }
  // An error carries paths and the engine's words: shown as they are, never as markup.
  QMessageBox box(QMessageBox::Critical, title(), QString::fromStdString(message), QMessageBox::Ok,
                  this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void TForm1::endApplication() {
  if (ending_) return;
  ending_ = true;
  // A run that failed and then ends the program (by itself, or closed while it ran) is no success,
  // with a screen as without one.
  int status = failed_ || (terminateRequested_ && !runSucceeded_) ? 1 : 0;
  // Ended by a signal: success only when the program was idle after a run that succeeded.
  if (stopSignal_ != 0 && (interrupted_ || !runSucceeded_)) status = 128 + stopSignal_;
  // Without a display the message loop would end the program on its own terms: ended here.
  if (displayLost_) std::exit(status);
  // Carried out by the message loop, once the handler has returned to it.
  QTimer::singleShot(0, this, [status] { QCoreApplication::exit(status); });
}

QString TForm1::title() const { return QGuiApplication::applicationDisplayName(); }
