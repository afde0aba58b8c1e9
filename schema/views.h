// The reporting views: the texts that the window keeps in its hidden memos (one complete
// "CREATE VIEW" statement each, line by line) and the fixed orders and texts of the view
// rebuild.
#pragma once

#include <string>
#include <vector>

namespace velmor::views {

// One hidden memo of the window. Memo_fdpu and Memo_fnw hold no text: nothing reads them.
struct Memo {
  std::string name;
  std::vector<std::string> lines;
};

// The nine memos in the order the window places them.
const std::vector<Memo>& memos();
// The lines of the memo of that name; std::out_of_range for an unknown name.
const std::vector<std::string>& memoLines(const std::string& name);
// The whole text of the memo: its lines joined by CR LF.
std::string memoText(const std::string& name);

// The rebuild probes these views, in this order.
const std::vector<std::string>& probeOrder();

struct DropStep {
  std::string view;
  std::string logLine;    // appended for every view, present or not
  std::string statement;  // sent only when the probe found the view
};
const std::vector<DropStep>& dropOrder();

struct CreateStep {
  std::string view;
  std::string logLine;
  std::string memo;  // the memo whose text creates the view
};
const std::vector<CreateStep>& createOrder();

}  // namespace velmor::views
