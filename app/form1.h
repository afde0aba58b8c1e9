// The main window: fixes the database path when created, runs the upgrade on every activation
// and offers the manual actions. The upgrade reaches it through the Window interface.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "schema/window.h"

class QCloseEvent;
class QEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

class TForm1 : public QWidget, public velmor::Window {
  Q_OBJECT

 public:
  // NoScreen: nobody can see or answer the window (no display). Log lines are echoed to
  // standard output, boxes to standard error, questions stay unanswered, and an error ends the
  // program with a non-zero exit status instead of waiting behind an error box.
  enum class Mode { Screen, NoScreen };

  // arguments: the command line without the program name.
  TForm1(std::vector<std::string> arguments, Mode mode, QWidget* parent = nullptr);
  ~TForm1() override;

  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* Button4;
  QPushButton* Button5;
  QLineEdit* Edit1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QListWidget* ListBox1;
  QPlainTextEdit* Memo1;
  QPlainTextEdit* Memo2;
  QPlainTextEdit* Memo3;
  QPlainTextEdit* Memo_vavansi;
  QPlainTextEdit* Memo_vrkartica;
  QPlainTextEdit* Memo_fdpupdv;
  QPlainTextEdit* Memo_art;
  QPlainTextEdit* Memo_frd;
  QPlainTextEdit* Memo_frc;
  QPlainTextEdit* Memo_fnw;
  QPlainTextEdit* Memo_ft;
  QPlainTextEdit* Memo_fdpu;
  QTabWidget* PageControl1;
  QWidget* Panel1;
  QWidget* Panel2;
  QWidget* Panel3;
  QWidget* TabSheet1;
  QWidget* TabSheet2;

  std::string dbpath;

  Mode mode() const { return mode_; }

  // SIGINT, SIGTERM or SIGHUP reached the program: it ends in whatever state it is. A run in
  // progress stops before its next statement, and a box or question it shows is closed.
  void stopBySignal(int signalNumber);

  void FormCreate();
  void FormActivate();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Edit1Change();
  void Memo2Change();
  void Memo3Change();
  void Memo_ftChange();
  // Sends the VAT-return seed rows of Memo3; nothing in the program calls it.
  void FILLPOPDV();

  // velmor::Window
  void logLine(const std::string& text) override;
  void clearLog() override;
  void logColor(int red, int green, int blue) override;
  void repaintWindow() override;
  void enableCloseButton() override;
  void messageBox(const std::string& text) override;
  Answer question(const std::string& caption, const std::string& text,
                  const std::string& firstButton, const std::string& secondButton,
                  int defaultButton) override;
  void terminate() override;
  void keepAnswering() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  // Drops what the user clicks or types in this window while a run is in progress.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildWidgets();
  // A close asked for while a run is in progress (a close request, or the window destroyed by
  // another client): the program ends once the run has ended.
  void endAfterRun();
  // Another client destroyed the window (the platform reports no close for that).
  void windowDestroyed();
  // The connection to the display broke during a run: a stop, as by SIGHUP.
  void loseDisplay();
  // Runs a handler; an error it raises goes to the error box (or, without a screen, to
  // standard error and ends the program). A termination asked for is carried out afterwards.
  // stoppedLine, when it gives a line, goes to standard error when a stop signal cut the
  // handler off (what the handler's work was left as); otherwise the run's own line does.
  void runHandler(const std::function<void()>& body,
                  const std::function<std::string()>& stoppedLine = {});
  void showError(const std::string& message);
  void endApplication();
  QString title() const;

  std::vector<std::string> arguments_;
  Mode mode_;
  bool running_ = false;
  bool activationQueued_ = false;
  // The window handles its events while a call into the database or a command of the rebuild
  // lasts.
  bool answering_ = false;
  // The run in progress is a rebuild.
  bool rebuilding_ = false;
  // A close came while a run was in progress; the program ends when the run ends.
  bool closePending_ = false;
  // An activation that only follows the run's own dialogs closing starts no new run.
  bool ignoreNextActivation_ = false;
  bool terminateRequested_ = false;
  bool failed_ = false;
  bool ending_ = false;
  // The last run (activation, "Ponovi", "Kreiraj") ended without an error.
  bool runSucceeded_ = false;
  // The display went away; nothing can be shown any more.
  bool displayLost_ = false;
  // A run was cut off by a stop signal.
  bool interrupted_ = false;
  int stopSignal_ = 0;

  // The log list's painting (logLine, logColor, keepAnswering). With a screen, at most once a
  // frame during a run; without one, the last line is selected once the loop runs again.
  long long logPaintedMs_ = 0;
  bool logSelectionQueued_ = false;

  class DestroyWatch;
  std::unique_ptr<DestroyWatch> destroyWatch_;
};
