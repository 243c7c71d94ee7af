#include "ndi/processed_frame.h"

#include <string>

namespace ovrex::ndi {

std::string_view tally_name(TallyState state) {
  switch (state) {
    case TallyState::Program: return "Program";
    case TallyState::Preview: return "Preview";
    case TallyState::None: break;
  }
  return "None";
}

bool parse_tally(std::string_view metadata, TallyReading& out) {
  // Lower-casing ASCII letters is enough: every marker looked for is ASCII, and no other
  // character lower-cases to an ASCII letter that the markers contain.
  std::string lower(metadata);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower.find("tally") == std::string::npos) return false;
  out.on_program = lower.find("on_program=\"true\"") != std::string::npos;
  out.on_preview = lower.find("on_preview=\"true\"") != std::string::npos;
  out.state = out.on_program ? TallyState::Program
                             : (out.on_preview ? TallyState::Preview : TallyState::None);
  return true;
}

}  // namespace ovrex::ndi
