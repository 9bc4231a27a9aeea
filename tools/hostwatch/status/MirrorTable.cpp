#include "status/MirrorTable.h"

#include <algorithm>
#include <limits>
#include <sstream>

#include "TextCell.h"
#include "TextColumns.h"
#include "status/StatusView.h"
#include "status/TreeRows.h"

namespace HostwatchTool {

namespace {

using Lines = std::vector<std::string>;

constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();
// Blanks between two lists side by side.
constexpr std::size_t listGap = 4;

std::size_t limit(std::size_t n) { return n == 0 ? unlimited : n; }

// The first `w` characters of a shown() line, without the blanks that would then end it.
std::string cut(std::string const& line, std::size_t w) {
   std::size_t chars = 0, end = 0;
   for (; end < line.size(); ++end) {
      bool const starts = (static_cast<unsigned char>(line[end]) & 0xc0) != 0x80;
      if (starts && chars++ == w) break;
   }
   std::string out = line.substr(0, end);
   out.erase(out.find_last_not_of(' ') + 1);
   return out;
}

Lines linesOf(std::string const& text) {
   Lines out;
   std::istringstream in(text);
   for (std::string line; std::getline(in, line);) out.push_back(line);
   return out;
}

// The state made safe, each line wrapped at blanks to `w` columns; a word wider than that is
// cut into pieces, so nothing of it is lost.
Lines stateLines(std::string const& state, std::size_t w) {
   Lines out;
   for (std::string const& raw : linesOf(state)) {
      std::string const line = shown(raw);
      std::string current;
      std::istringstream words(line);
      for (std::string word; words >> word;) {
         std::size_t const need = width(current) + (current.empty() ? 0 : 1) + width(word);
         if (!current.empty() && need > w) {
            out.push_back(current);
            current.clear();
         }
         while (width(word) > w) {
            std::string const head = cut(word, w);
            out.push_back(head);
            word.erase(0, head.size());
         }
         if (!current.empty()) current += ' ';
         current += word;
      }
      out.push_back(current);
   }
   return out;
}

std::string counterName(CounterAttr const& c) {
   std::string_view name = c.name;
   // Under the summary's "addresses", a MAC counter is named by its entry type alone.
   if (name.ends_with("Macs")) name.remove_suffix(4);
   return std::string(name);
}

// The counters in columns filled top to bottom, in as few lines as the width allows.
Lines counterGrid(Hostwatch::GeneralStatus const& s, std::size_t w,
                  std::vector<std::size_t>& valueWidths) {
   auto const attrs = counterAttrs();
   std::size_t const n = attrs.size();
   valueWidths.resize(n);
   std::vector<std::string> names, values;
   for (std::size_t i = 0; i < n; ++i) {
      names.push_back(counterName(attrs[i]));
      values.push_back(std::to_string(attrs[i].read(s)));
      valueWidths[i] = std::max(valueWidths[i], values[i].size());
   }
   auto columnWidths = [&](std::size_t rows) {
      std::vector<std::size_t> nameW, valueW;
      for (std::size_t i = 0; i < n; ++i) {
         std::size_t const c = i / rows;
         nameW.resize(c + 1);
         valueW.resize(c + 1);
         nameW[c] = std::max(nameW[c], names[i].size());
         valueW[c] = std::max(valueW[c], valueWidths[i]);
      }
      return std::pair{nameW, valueW};
   };
   // With no width, three columns, as a screen of 80 would show them.
   std::size_t rows = (n + 2) / 3;
   if (w != unlimited) {
      for (rows = 1; rows < n; ++rows) {
         auto const [nameW, valueW] = columnWidths(rows);
         std::size_t total = 2 + 2 * (nameW.size() - 1);
         for (std::size_t c = 0; c < nameW.size(); ++c) total += nameW[c] + 1 + valueW[c];
         if (total <= w) break;
      }
   }
   auto const [nameW, valueW] = columnWidths(rows);
   Lines out(rows, "  ");
   for (std::size_t i = 0; i < n; ++i) {
      std::size_t const c = i / rows;
      std::string& line = out[i % rows];
      if (c > 0) line += "  ";
      line += names[i] + std::string(nameW[c] - names[i].size() + 1, ' ');
      line += std::string(valueW[c] - values[i].size(), ' ') + values[i];
   }
   for (auto& line : out) line.erase(line.find_last_not_of(' ') + 1);
   return out;
}

// One list of the screen: a title, then the header row and as many of the candidate rows as
// it gets, or "  none". Its columns are as wide as all its candidates need.
struct List {
   std::string title;
   bool counted = true;  // "(3 of 8)" after the title
   TextRows rows;        // the header, then every candidate in the order shown
   std::string_view align;
   std::vector<std::size_t>* widths;
   std::size_t cap = unlimited;  // rows it may show at most

   std::size_t candidates() const { return rows.size() - 1; }
   std::size_t most() const { return std::min(candidates(), cap); }
   // Its lines with `n` rows.
   Lines render(std::size_t n) const {
      n = std::min(n, candidates());
      std::string heading = title;
      if (counted)
         heading += " (" + std::to_string(n) + " of " + std::to_string(candidates()) + ")";
      if (candidates() == 0) return {heading, "  none"};
      Lines out{heading};
      TextRows shownRows(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(n + 1));
      for (auto& l : linesOf(textColumns(shownRows, align, "  ", *widths))) out.push_back(l);
      return out;
   }
   std::size_t lines(std::size_t n) const {
      return candidates() == 0 ? 2 : 2 + std::min(n, candidates());
   }
   std::size_t tableWidth() const {
      std::size_t w = 2;
      for (std::size_t c = 0; c < widths->size(); ++c) w += (c > 0 ? 2 : 0) + (*widths)[c];
      std::size_t const digits = std::to_string(candidates()).size();
      return std::max(w, width(title) + (counted ? 7 + 2 * digits : 0));
   }
};

// Lists that share their lines, side by side, and the rows each of them gets.
struct Group {
   std::vector<List const*> lists;
   std::size_t rows = 0;
   bool shown = false;

   std::size_t most() const {
      std::size_t m = 0;
      for (List const* l : lists) m = std::max(m, l->most());
      return m;
   }
   // Its lines with `r` rows, a blank line before them.
   std::size_t lines(std::size_t r) const {
      std::size_t m = 0;
      for (List const* l : lists) m = std::max(m, l->lines(r));
      return 1 + m;
   }
   Lines render() const {
      Lines out{""};
      std::size_t left = 0;
      for (std::size_t k = 0; k < lists.size(); ++k) {
         Lines const block = lists[k]->render(std::min(rows, lists[k]->most()));
         out.resize(std::max(out.size(), block.size() + 1));
         for (std::size_t i = 0; i < block.size(); ++i) {
            std::string& line = out[i + 1];
            if (k > 0) line += std::string(left - std::min(left, width(line)), ' ');
            line += block[i];
         }
         left += lists[k]->tableWidth() + listGap;
      }
      for (auto& line : out) line.erase(line.find_last_not_of(' ') + 1);
      return out;
   }
};

template <class Child, class KeyText>
TextRows busiestRows(char const* keyHeading, std::vector<Child const*> children, KeyText keyText) {
   // Stable, so that ties keep the key order the children came in.
   std::stable_sort(children.begin(), children.end(),
                    [](Child const* a, Child const* b) { return eventCount(*a) > eventCount(*b); });
   std::vector<std::string> keys;
   for (Child const* c : children) keys.push_back(keyText(*c));
   return childRows(keyHeading, keys, {children.begin(), children.end()});
}

void measure(List const& list) { textColumns(list.rows, list.align, "  ", *list.widths); }

// Gives each group a first row while there is room for it, then one more row in turn to each
// that has more to show, until the height is spent.
void allocate(std::vector<Group>& groups, std::size_t avail, bool limited) {
   if (!limited) {
      for (Group& g : groups) {
         g.shown = true;
         g.rows = g.most();
      }
      return;
   }
   for (Group& g : groups) {
      std::size_t const need = g.lines(1);
      if (need > avail) continue;
      g.shown = true;
      g.rows = 1;
      avail -= need;
   }
   for (bool grew = true; grew && avail > 0;) {
      grew = false;
      for (Group& g : groups) {
         if (!g.shown || g.rows >= g.most() || avail == 0) continue;
         avail -= g.lines(g.rows + 1) - g.lines(g.rows);
         ++g.rows;
         grew = true;
      }
   }
}

MirrorFrame finish(Lines lines, std::size_t stateCount, MirrorView const& view) {
   std::size_t const w = limit(view.width);
   MirrorFrame frame;
   if (view.height != 0 && lines.size() > view.height) lines.resize(view.height);
   for (auto const& line : lines) frame.text += cut(line, w) + '\n';
   frame.alertLines = view.alert ? std::min(stateCount, lines.size()) : 0;
   return frame;
}

}  // namespace

MirrorFrame renderMirrorTable(Hostwatch::GeneralStatus const& status, MirrorView const& view,
                              MirrorWidths* widths) {
   MirrorWidths scratch;
   MirrorWidths& memory = widths ? *widths : scratch;
   std::size_t const w = limit(view.width);
   ChildSelection const& selection = view.selection;
   Lines lines = stateLines(view.state, w);
   std::size_t const stateCount = lines.size();

   if (selection.showsRoot()) {
      lines.push_back("status " + shown(status.name().stdString()) + "  version " +
                      std::to_string(status.version()) + "  addresses " +
                      std::to_string(macCount(status)) + "  events " +
                      std::to_string(eventCount(status)));
      for (auto& l : counterGrid(status, w, memory.counters)) lines.push_back(std::move(l));
   }

   std::size_t const childCap = view.height == 0 ? view.busiest : unlimited;
   std::vector<List> lists;
   lists.reserve(3);
   List* intfs = nullptr;
   List* fids = nullptr;
   if (!selection.filtered() || !selection.interfaces.empty()) {
      intfs = &lists.emplace_back(
          List{"busiest interfaces", true,
               busiestRows("interface", shownInterfaces(status, selection),
                           [](Hostwatch::IntfStatus const& i) { return intfText(i.intfId()); }),
               childAlign, &memory.interfaces, childCap});
   }
   if (!selection.filtered() || !selection.fids.empty()) {
      fids = &lists.emplace_back(List{"busiest fids", true,
                                      busiestRows("fid", shownFids(status, selection),
                                                  [](Hostwatch::FdbStatus const& f) {
                                                     return std::to_string(f.fid().value());
                                                  }),
                                      childAlign, &memory.fids, childCap});
   }
   List* events = nullptr;
   if (selection.showsRoot()) {
      auto newest = eventsOldestFirst(status);
      std::reverse(newest.begin(), newest.end());
      // The date goes first when the table would not fit with it.
      List dated{"newest events", false, eventRows(newest, view.zone), eventAlign, &memory.events};
      std::vector<std::size_t> datedWidths = memory.events;
      textColumns(dated.rows, dated.align, "  ", datedWidths);
      std::size_t full = 2;
      for (std::size_t c = 0; c < datedWidths.size(); ++c) full += (c > 0 ? 2 : 0) + datedWidths[c];
      if (full > w) {
         dated.rows = eventRows(newest, view.zone, {false, 6});
         dated.widths = &memory.eventTimes;
      }
      events = &lists.emplace_back(std::move(dated));
   }
   for (List const& l : lists) measure(l);

   std::vector<Group> groups;
   if (intfs && fids && intfs->tableWidth() + listGap + fids->tableWidth() <= w && w != unlimited) {
      groups.push_back(Group{{intfs, fids}});
   } else {
      if (intfs) groups.push_back(Group{{intfs}});
      if (fids) groups.push_back(Group{{fids}});
   }
   if (events) groups.push_back(Group{{events}});
   std::size_t const avail =
       view.height == 0 ? unlimited : view.height - std::min(view.height, lines.size());
   allocate(groups, avail, view.height != 0);
   for (Group const& g : groups) {
      if (!g.shown) continue;
      for (auto& l : g.render()) lines.push_back(std::move(l));
   }
   return finish(std::move(lines), stateCount, view);
}

MirrorFrame renderMirrorWaiting(MirrorView const& view) {
   Lines lines = stateLines(view.state, limit(view.width));
   std::size_t const stateCount = lines.size();
   lines.push_back("no status received yet");
   return finish(std::move(lines), stateCount, view);
}

}  // namespace HostwatchTool
