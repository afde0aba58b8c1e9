// The steps of the upgrade that work on the window's database path: the log list and the
// statement runner, the column-addition family and clean-up, the table-creation family and
// the column lists. The window is reached only through the Window interface.
#pragma once

#include <memory>
#include <string>

#include "db/fb.h"
#include "schema/creation.h"
#include "schema/window.h"

namespace velmor {

class Steps {
 public:
  Steps(Window& window, std::string dbpath);
  virtual ~Steps();

  Window& window() const { return window_; }
  const std::string& dbpath() const { return dbpath_; }

  // A new connection with the connection setup for dbpath, connected.
  std::unique_ptr<db::Connection> connectDbpath() const;

  // The log list and the statement runner.
  void poruka(const std::string& text);
  void sqlexes(const std::string& statement);

  // The column-addition family and the clean-up.
  void addfields(const std::string& table, const std::string& column, const std::string& type,
                 const std::string& defaultValue, const std::string& constraint);
  // The same addition, its log lines showing shownDefault in place of the default (a secret's
  // mask).
  void addfields(const std::string& table, const std::string& column, const std::string& type,
                 const std::string& defaultValue, const std::string& constraint,
                 const std::string& shownDefault);
  void addfieldsilent(const std::string& table, const std::string& column, const std::string& type,
                      const std::string& defaultValue, const std::string& constraint);
  void addfield(const std::string& table, const std::string& column, const std::string& type,
                const std::string& defaultValue, const std::string& constraint);
  void addfieldc(const std::string& table, const std::string& column, const std::string& expression,
                 const std::string& note1, const std::string& note2);
  void clrnula();

  // The table-creation family: runs the member of that procedure name ("crtracun").
  void create(const std::string& procedure);
  void create(const TableMember& member);

  // The column lists.
  void databaseupgrade();
  void upgradefields_konobar();

 private:
  Window& window_;
  std::string dbpath_;
};

}  // namespace velmor
