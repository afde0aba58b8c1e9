#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QLocale>
#include <QSocketNotifier>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/form1.h"
#include "app/stop.h"
#include "db/fb.h"

namespace {

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Without a screen, standard error is read by scripts: it carries the program's own boxes and
// errors, and of the toolkit's messages only those that stop it. Whether there is a screen is
// known only once the toolkit has chosen its platform (from the environment or from
// "-platform" on the command line): until then its debug, info and warning messages are held
// back, then dropped or handed on.
namespace toolkitMessages {

enum class State { Holding, Quiet, Passing };

struct Held {
  QtMsgType type;
  std::optional<std::string> file, function, category;
  int line;
  QString message;
};

std::recursive_mutex mutex;
State state = State::Holding;
std::vector<Held> held;
QtMessageHandler previous = nullptr;

std::optional<std::string> copy(const char* text) {
  return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

const char* pointer(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

void pass(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (previous != nullptr) {
    previous(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  }
}

// Called with the mutex held.
void passHeld() {
  for (const Held& message : held) {
    const QMessageLogContext context(pointer(message.file), message.line, pointer(message.function),
                                     pointer(message.category));
    pass(message.type, context, message.message);
  }
  held.clear();
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  if (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg) {
    if (state == State::Holding) {
      held.push_back({type, copy(context.file), copy(context.function), copy(context.category),
                      context.line, message});
    } else if (state == State::Passing) {
      pass(type, context, message);
    }
    return;
  }
  // A fatal message ends the program: what was held back may tell why.
  if (type == QtFatalMsg) passHeld();
  pass(type, context, message);
}

void install() { previous = qInstallMessageHandler(handler); }

void platformKnown(bool noScreen) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  state = noScreen ? State::Quiet : State::Passing;
  if (noScreen) {
    held.clear();
  } else {
    passHeld();
  }
}

}  // namespace toolkitMessages

// The stop signals (SIGINT, SIGTERM, SIGHUP) are taken by one thread of ours, in every state of
// the program (app/stop.h). The first sets the stop request at once (a run stops before its
// next statement), and the window hears of it through a pipe as soon as its message loop runs.
int signalPipe[2] = {-1, -1};

void takeStopSignals() {
  if (::pipe2(signalPipe, O_CLOEXEC) != 0) return;  // the signals end the program as usual
  velmor::stop::takeSignals([](int number) {
    const unsigned char byte = static_cast<unsigned char>(number);
    while (::write(signalPipe[1], &byte, 1) < 0 && errno == EINTR) {
    }
  });
}

// Until the upgrade sets its own, dates are written in the system's short date format (day,
// month and year in the locale's order and separator).
void useSystemDateFormat() {
  const QString qt = QLocale::system().dateFormat(QLocale::ShortFormat);
  if (qt.contains(QLatin1String("MMM"))) return;  // month names: keep the built-in form
  std::string format;
  char separator = 0;
  for (const QChar c : qt) {
    if (c == QLatin1Char('d') || c == QLatin1Char('y')) {
      format += c.toLatin1();
    } else if (c == QLatin1Char('M')) {
      format += 'm';
    } else if (!c.isLetter() && c != QLatin1Char('\'') && c.unicode() < 128) {
      if (separator == 0) separator = c.toLatin1();
      format += c == QLatin1Char(separator) ? '/' : c.toLatin1();
    }
  }
  if (format.find('d') == std::string::npos || format.find('m') == std::string::npos ||
      format.find('y') == std::string::npos) {
    return;  // a form we cannot follow: keep the built-in one
  }
  velmor::db::formatSettings().shortDateFormat = format;
  if (separator != 0) velmor::db::formatSettings().dateSeparator = separator;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Before any other thread exists: threads inherit the blocked signals.
  takeStopSignals();

  // Without a display the window lives on Qt's offscreen platform and the run is unattended.
  if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("QT_QPA_PLATFORM")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  toolkitMessages::install();
  QApplication application(argc, argv);
  useSystemDateFormat();

  const QString platform = QGuiApplication::platformName();
  const bool noScreen =
      platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
  toolkitMessages::platformKnown(noScreen);

  const TForm1::Mode mode = noScreen ? TForm1::Mode::NoScreen : TForm1::Mode::Screen;

  // Qt has already taken its own options out of argc and argv. The words are taken as the
  // bytes they are: a path's byte that is not UTF-8 would not survive a round trip through text.
  const std::vector<std::string> arguments(argv + 1, argv + argc);

  TForm1 form(arguments, mode);
  QSocketNotifier stopNotifier(signalPipe[0], QSocketNotifier::Read);
  stopNotifier.setEnabled(signalPipe[0] >= 0);
  QObject::connect(&stopNotifier, &QSocketNotifier::activated, &form, [&form] {
    unsigned char number = 0;
    if (::read(signalPipe[0], &number, 1) == 1) form.stopBySignal(number);
  });
  form.show();
  form.activateWindow();
  return application.exec();
}
