// Fuzz target for the brief import: whatever it stores, also inside a session's copy,
// keeps the workspace file readable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/briefs.h"
#include "core/json_reader.h"
#include "core/json_writer.h"

using namespace quellmar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  Workspace workspace;
  Brief stored;
  stored.schema_version = 1;
  stored.id = "brief-1";
  stored.title = "Stored";
  // A brief is already present, so every import meets a non-empty workspace, including text that
  // reuses the id brief-1.
  workspace.data.briefs.push_back(stored);
  auto imported = import_brief_text(workspace, text);
  if (!imported) {
    // A rejection must carry a message; an empty one counts as a failure.
    if (imported.error().empty()) std::abort();
    return 0;
  }
  auto same = std::find_if(workspace.data.briefs.begin(), workspace.data.briefs.end(),
                           [&](const Brief& b) { return b.id == imported->id; });
  // The returned brief must be the one now stored, found by id and equal in every field.
  if (same == workspace.data.briefs.end() || *same != *imported) std::abort();
  Session session;
  session.id = "00000000-0000-4000-8000-000000000000";
  session.brief = *imported;
  session.status = "stopped";
  workspace.data.sessions.push_back(session);
  // Writes the whole workspace, with the session holding its own copy of the brief, and requires
  // it to read back unchanged.
  auto back = read_data(write_file_form(workspace.data));
  if (!back || *back != workspace.data) std::abort();
  return 0;
}
