#include <QApplication>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/form1.h"
#include "db/fb.h"

namespace {

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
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
  // Without a display the window lives on Qt's offscreen platform and the run is unattended.
  if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("QT_QPA_PLATFORM")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  QApplication application(argc, argv);
  useSystemDateFormat();

  const QString platform = QGuiApplication::platformName();
  const TForm1::Mode mode =
      platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")
          ? TForm1::Mode::NoScreen
          : TForm1::Mode::Screen;

  // Qt has already taken its own options out of the command line.
  std::vector<std::string> arguments;
  const QStringList all = QCoreApplication::arguments();
  for (qsizetype i = 1; i < all.size(); ++i) arguments.push_back(all[i].toStdString());

  TForm1 form(arguments, mode);
  form.show();
  form.activateWindow();
  return application.exec();
}
