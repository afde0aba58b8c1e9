// The narrow interface through which the upgrade reaches the window. TForm1 implements it;
// tests use a recording fake with scripted answers.
#pragma once

#include <string>

namespace velmor {

class Window {
 public:
  virtual ~Window() = default;

  // Appends a line to the log list, selects it and repaints the list at once.
  virtual void logLine(const std::string& text) = 0;
  // Empties the log list.
  virtual void clearLog() = 0;
  // Sets the log list's background colour and repaints it.
  virtual void logColor(int red, int green, int blue) = 0;
  // Repaints the whole window.
  virtual void repaintWindow() = 0;
  // Enables the (hidden) button "Zatvori".
  virtual void enableCloseButton() = 0;
  // Modal message box with one OK button; returns once it is closed (without a screen, at
  // once). A stop requested before or while it is up raises db::Interrupted instead, which ends
  // the run.
  virtual void messageBox(const std::string& text) = 0;
  // Modal question dialog with two captioned buttons; None when it is closed without one (always
  // without a screen). A stop requested raises db::Interrupted as messageBox does.
  enum class Answer { First, Second, None };
  virtual Answer question(const std::string& caption, const std::string& text,
                          const std::string& firstButton, const std::string& secondButton,
                          int defaultButton) = 0;
  // Asks the application to terminate once control returns to the message loop.
  virtual void terminate() = 0;
  // Called every few milliseconds while a command of the rebuild runs, and while a call into
  // the database lasts during a run: the window paints and answers the desktop meanwhile; what
  // the user clicks or types stays dropped.
  virtual void keepAnswering() = 0;
};

}  // namespace velmor
