// The window with a screen after a real run: the database named on the command line, the
// upgrade and the view rebuild started by the window's own activation. Also saves a picture
// of the window (to VELMOR_SCREENSHOT when set).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/form1.h"
#include "env/support.h"
#include "tests/support/offscreen.h"
#include "tests/support/testing.h"
#include "tests/support/upgraded_schema.h"

namespace {

namespace t = velmor::testing;
namespace up = velmor::testing::upgraded;
using Lines = std::vector<std::string>;

// Share of the widget's pixels in the image that have exactly this colour.
double shareOf(const QImage& image, const QWidget* widget, const QWidget* window,
               const QColor& colour) {
  const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
  const double ratio = image.devicePixelRatio();
  long matching = 0;
  long all = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      ++all;
      const QRgb pixel = image.pixel(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
      if (QColor(pixel).rgb() == colour.rgb()) ++matching;
    }
  }
  return all == 0 ? 0.0 : static_cast<double>(matching) / static_cast<double>(all);
}

TEST(Window, ShowsTheRunOfItsActivation) {
  t::application();
  t::TempFolder folder;
  setenv("VELMOR_CMD", t::commandInterpreterExecutable().c_str(), 1);
  velmor::env::resetLibCacheForTests();
  // As a user finds it: the database in the working folder, no settings file yet.
  const std::string database = folder.file("knjig.fdb");
  t::createFixtureDatabase(database);

  TForm1 form({database}, TForm1::Mode::Screen);

  // The user closes every box the run shows; an error box ends the wait with a failure.
  Lines boxes;
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    const bool error = box->icon() == QMessageBox::Critical;
    boxes.push_back((error ? "error: " : "") + box->text().toStdString());
    box->done(0);
    if (error) QTimer::singleShot(0, [] { QCoreApplication::exit(2); });
  });
  user.start(1);
  form.show();
  form.activateWindow();
  // The run ends the message loop itself once the upgrade and the view rebuild succeeded.
  const int status = QCoreApplication::exec();
  user.stop();
  ASSERT_EQ(status, 0) << ::testing::PrintToString(boxes);
  EXPECT_EQ(boxes, Lines{"Tabela OT01 kreirana. Pokreni ponovo program."});
  EXPECT_TRUE(form.isVisible());

  // The log list: yellow, the run's lines in order, the last one selected.
  EXPECT_EQ(form.ListBox1->palette().color(QPalette::Base), QColor(255, 255, 0));
  Lines lines;
  for (int row = 0; row < form.ListBox1->count(); ++row) {
    lines.push_back(form.ListBox1->item(row)->text().toStdString());
  }
  ASSERT_GE(lines.size(), 2u + up::kStartLines.size() + up::kViewLines.size());
  EXPECT_EQ(lines[0], database);
  EXPECT_EQ(lines[1], database + " / " + folder.file("libfbclient.so"));
  up::expectInOrder(lines, up::kStartLines);
  up::expectTail(lines, up::kViewLines);
  EXPECT_EQ(form.ListBox1->currentRow(), form.ListBox1->count() - 1);

  EXPECT_EQ(form.Label3->text().toStdString(), database);
  EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheet1);
  ASSERT_EQ(form.PageControl1->tabText(1), "Oprez");
  QWidget* caution = form.PageControl1->widget(1);
  for (QWidget* widget :
       std::initializer_list<QWidget*>{form.Memo1, form.Memo2, form.Button4, form.Button5}) {
    EXPECT_TRUE(caution->isAncestorOf(widget)) << widget->objectName().toStdString();
  }
  EXPECT_EQ(form.Button4->text(), "Drop");
  EXPECT_EQ(form.Button5->text(), "Kreiraj");
  EXPECT_TRUE(form.Memo1->toPlainText().startsWith("alter table nkalkula add ulk computed by"));
  EXPECT_TRUE(form.Memo2->toPlainText().startsWith("alter table nkalkula add izk computed by"));

  // What the user sees: the picture, with the list's yellow actually painted and the two
  // panels in their colours.
  const QPixmap picture = form.grab();
  const char* target = std::getenv("VELMOR_SCREENSHOT");
  const std::string path =
      target != nullptr && *target != '\0' ? std::string(target) : folder.file("window.png");
  ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG")) << path;
  const QImage image = picture.toImage();
  EXPECT_GT(shareOf(image, form.ListBox1->viewport(), &form, QColor(255, 255, 0)), 0.3);
  EXPECT_GT(shareOf(image, form.Panel3, &form, QColor(192, 220, 192)), 0.5);
  EXPECT_GT(shareOf(image, form.Panel2, &form, QColor(128, 128, 128)), 0.5);
}

}  // namespace
