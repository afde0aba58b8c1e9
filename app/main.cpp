#include <QApplication>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/form1.h"

namespace {

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

int main(int argc, char* argv[]) {
  // Without a display the window lives on Qt's offscreen platform and the run is unattended.
  if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("QT_QPA_PLATFORM")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  QApplication application(argc, argv);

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
