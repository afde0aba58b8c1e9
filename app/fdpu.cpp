#include <map>
#include <memory>
#include <string>

#include "app/upgrade.h"
#include "env/support.h"
#include "schema/views.h"

namespace velmor {

void Upgrade::fdpu() {
  // All probes first, on a connection of their own that is released before the first drop:
  // the rebuild holds at most one connection at a time.
  std::map<std::string, bool> present;
  {
    std::unique_ptr<db::Connection> connection = connectDbpath();
    db::Query query(connection.get());
    query.close();
    query.clearSql();
    for (const std::string& view : views::probeOrder()) {
      query.clearSql();
      query.addSql("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '" +
                   view + "' ;");
      query.open();
      present[view] = query.rowCount() > 0;
      query.close();
    }
  }  // the query goes before its connection

  for (const views::DropStep& drop : views::dropOrder()) {
    poruka(drop.logLine);
    if (present[drop.view]) env::runsql(drop.statement);
  }

  window().logColor(0, 0, 255);
  for (const views::CreateStep& create : views::createOrder()) {
    poruka(create.logLine);
    env::runsql(views::memoText(create.memo));
  }
  window().logColor(255, 255, 0);
}

}  // namespace velmor
