// The one engine of the table-creation family: it walks a member's row in the member's
// creation order. Each member decides afresh from its probes what is missing.
#include "schema/creation.h"

#include <memory>
#include <stdexcept>

#include "env/support.h"
#include "schema/steps.h"
#include "schema/tables.h"

namespace velmor {

namespace {

// The two text sets differ in the spacing and letter case of their probes.
const char* probeHead(Probe probe, TextSet set) {
  const bool first = set == TextSet::First;
  switch (probe) {
    case Probe::Table:
      return "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ";
    case Probe::Generator:
      return first ? "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME="
                   : "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = ";
    case Probe::Trigger:
      return first ? "SELECT RDB$TRIGGER_NAME FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME="
                   : " SELECT RDB$TRIGGER_NAME FROM RDB$TRIGGERS where rdb$trigger_name=";
  }
  return "";
}

// The catalogue stores unquoted names in upper case; the probe names them so, as a text.
std::string catalogueName(const std::string& name) {
  std::string quoted = "'";
  for (char c : db::upperAscii(name)) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

void write(Steps& steps, const LogText& line) {
  switch (line.sink) {
    case Sink::None:
      break;
    case Sink::List:
      steps.poruka(line.text);
      break;
    case Sink::File:
      env::writelog(line.text);
      break;
    case Sink::Box:
      steps.window().messageBox(line.text);
      break;
  }
}

// One connection to dbpath and one query bound to it.
class Session {
 public:
  Session(Steps& steps, const TableMember& member) : steps_(steps), member_(member) { open(); }
  ~Session() { release(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Releases the current pair (query first) and goes on with a new connection.
  void renew() {
    release();
    open();
  }

  void release() {
    query_.reset();
    connection_.reset();
  }

  // crtfnalog: the query goes, the connection is re-established, a new query follows.
  void reestablish() {
    query_.reset();
    connection_->disconnect();
    connection_->connect();
    connection_->disconnect();
    connection_->connect();
    query_ = std::make_unique<db::Query>(connection_.get());
  }

  // True when the catalogue probe finds no row for the object.
  bool missing(Probe probe, const std::string& name) {
    query_->setSql({probeLine(probe, member_.textSet, name)});
    query_->open();
    return query_->rowCount() == 0;
  }

  bool tableMissing() { return missing(Probe::Table, member_.table); }
  bool generatorMissing() { return missing(Probe::Generator, member_.table + "_GEN"); }
  bool triggerMissing() { return missing(Probe::Trigger, member_.table + "_ID"); }

  // Any error of the open or the first row counts as a missing table; a stop is no error.
  bool selectProbeFindsTable() {
    query_->setSql(
        selectProbeLines(member_.probeTable.empty() ? member_.table : member_.probeTable));
    try {
      query_->open();
      query_->first();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  void createTable() {
    query_->close();
    query_->setSql(createTableLines(member_));
    try {
      query_->execute();
    } catch (const db::Error& error) {
      if (!leftoverIndexRefusal(error)) throw;
      // The engine takes the same statement on the same attachment, and is clear afterwards.
      query_->execute();
      steps_.poruka("Tabela " + db::upperAscii(member_.table) + ": odbijanje baze (" +
                    constraintName() + ") prevaziđeno ponovnim slanjem.");
    }
    if (member_.commitAfterTable) {
      query_->setSql({"COMMIT;"});
      query_->execute();
    }
    write(steps_, member_.tableLine);
  }

  void createGenerator() {
    connection_->executeDirect("CREATE GENERATOR " + member_.table + "_GEN;");
    connection_->executeDirect("SET GENERATOR " + member_.table + "_GEN TO 1;");
    write(steps_, member_.generatorLine);
  }

  void createTrigger() {
    connection_->executeDirect(triggerStatement(member_.textSet, member_.table));
    if (member_.commitAfterTrigger) connection_->executeDirect("COMMIT;");
    write(steps_, member_.triggerLine);
  }

 private:
  std::string constraintName() const {
    return db::upperAscii(member_.constraint.empty() ? "PK_" + member_.table : member_.constraint);
  }

  // A CREATE TABLE killed mid-way (or a crash) can leave the database refusing the next new
  // table's primary-key index on every new attachment, until a retry on one attachment succeeds.
  // Only that refusal, naming this statement's own key, is retried.
  bool leftoverIndexRefusal(const db::Error& error) const {
    if (!error.indexCreationRefused()) return false;
    const std::string line = "cannot create index " + constraintName();
    const std::string message = error.what();
    for (std::size_t start = 0; start <= message.size();) {
      std::size_t end = message.find('\n', start);
      if (end == std::string::npos) end = message.size();
      if (message.compare(start, end - start, line) == 0) return true;
      start = end + 1;
    }
    return false;
  }

  void open() {
    connection_ = steps_.connectDbpath();
    query_ = std::make_unique<db::Query>(connection_.get());
  }

  Steps& steps_;
  const TableMember& member_;
  std::unique_ptr<db::Connection> connection_;
  std::unique_ptr<db::Query> query_;
};

void catalogueOrder(const TableMember& member, Session& session) {
  if (session.tableMissing()) session.createTable();
  if (member.connections >= 2) session.renew();
  if (session.generatorMissing()) session.createGenerator();
  if (member.connections >= 3) session.renew();
  if (session.triggerMissing()) session.createTrigger();
}

void generatorFirstOrder(Session& session) {
  if (session.generatorMissing()) session.createGenerator();
  if (session.tableMissing()) session.createTable();
  session.renew();
  if (session.triggerMissing()) session.createTrigger();
}

void sharedConnectionOrder(const TableMember& member, Session& session) {
  if (session.generatorMissing()) session.createGenerator();
  if (session.tableMissing()) session.createTable();
  if (member.reconnectBeforeTrigger) session.reestablish();
  if (session.triggerMissing()) session.createTrigger();
}

// Looks at the generator and trigger only in the call that creates the table.
void selectProbeOrder(Steps& steps, const TableMember& member, Session& session) {
  if (session.selectProbeFindsTable()) return;
  // Once the table is there, no later call makes its generator and trigger: they come with it.
  db::StopDeferred whole;
  session.createTable();
  session.renew();
  if (session.generatorMissing()) session.createGenerator();
  if (session.triggerMissing()) session.createTrigger();
  write(steps, member.closingLine);
}

std::vector<TableMember> gatherMembers() {
  std::vector<TableMember> members;
  for (auto group : {pointOfSaleTables, purchaseTables, bookkeepingTables, eInvoiceTables,
                     tradeTables, payrollTables, vatTables}) {
    for (auto& member : group()) members.push_back(std::move(member));
  }
  return members;
}

}  // namespace

const std::vector<const TableMember*>& allMembers() {
  static const std::vector<TableMember> members = gatherMembers();
  static const std::vector<const TableMember*> pointers = [] {
    std::vector<const TableMember*> result;
    for (const auto& member : members) result.push_back(&member);
    return result;
  }();
  return pointers;
}

const TableMember* findMember(const std::string& procedure) {
  for (const TableMember* member : allMembers()) {
    if (member->procedure == procedure) return member;
  }
  return nullptr;
}

std::string probeLine(Probe probe, TextSet set, const std::string& name) {
  return probeHead(probe, set) + catalogueName(name) + " ;";
}

std::vector<std::string> selectProbeLines(const std::string& table) {
  return {"select * from " + table + " ", " order by id ", ";"};
}

std::string triggerStatement(TextSet set, const std::string& table) {
  const std::string head = "CREATE TRIGGER " + table + "_ID FOR " + table +
                           " ACTIVE BEFORE INSERT POSITION 0 AS  begin if ( (new.ID is null) or "
                           "(new.ID = 0) ) then  begin new.ID = gen_id(" +
                           table + "_GEN, 1);";
  return set == TextSet::First ? head + "  end end;" : head + " end  end; ";
}

std::vector<std::string> createTableLines(const TableMember& member) {
  std::vector<std::string> lines;
  lines.push_back("CREATE TABLE " + member.table + " ");
  lines.push_back("(ID INTEGER DEFAULT 0 NOT NULL,");
  for (const ColumnDef& column : member.columns) {
    std::string line = " " + column.name;
    if (!column.computedBy.empty()) {
      line += " COMPUTED BY " + column.computedBy;
    } else {
      line += " " + column.type;
      if (!column.defaultValue.empty()) line += " DEFAULT " + column.defaultValue;
      if (column.notNull) line += " NOT NULL";
      if (column.collateUtf8) line += " COLLATE UTF8";
    }
    lines.push_back(line + ",");
  }
  const std::string constraint =
      member.constraint.empty() ? "PK_" + member.table : member.constraint;
  lines.push_back(" CONSTRAINT " + constraint + " PRIMARY KEY (ID)");
  lines.push_back(");");
  return lines;
}

void Steps::create(const std::string& procedure) {
  const TableMember* member = findMember(procedure);
  if (member == nullptr) throw std::logic_error("nepoznat kreator tabele: " + procedure);
  create(*member);
}

void Steps::create(const TableMember& member) {
  if (member.order == CreationOrder::Empty) return;
  poruka(member.startLine);
  {
    Session session(*this, member);
    if (member.fixedPlace == TableMember::FixedPlace::AfterQuery) write(*this, member.fixedLine);
    switch (member.order) {
      case CreationOrder::Catalogue:
        catalogueOrder(member, session);
        break;
      case CreationOrder::GeneratorFirst:
        generatorFirstOrder(session);
        break;
      case CreationOrder::SharedConnection:
        sharedConnectionOrder(member, session);
        break;
      case CreationOrder::SelectProbe:
        selectProbeOrder(*this, member, session);
        break;
      case CreationOrder::Empty:
        break;
    }
  }
  if (member.fixedPlace == TableMember::FixedPlace::BeforeFurther) write(*this, member.fixedLine);
  if (member.further) member.further(*this);
}

}  // namespace velmor
