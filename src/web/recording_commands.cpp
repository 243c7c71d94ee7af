// ISO recording (one viewer to a file) is not part of this program: the endpoints exist, start
// and stop refuse, and the status lists nothing.

#include "web/command_handlers.h"
#include "web/dispatch.h"

namespace ovrex::web {

namespace {
constexpr std::string_view kIsoUnavailable = "ISO recording not enabled in this build";
}

WebResponse iso_start(const cmd::IsoStart&) { return err_json(501, kIsoUnavailable); }
WebResponse iso_stop(const cmd::IsoStop&) { return err_json(501, kIsoUnavailable); }
WebResponse iso_status() { return WebResponse{200, R"({"recording":[]})"}; }

}  // namespace ovrex::web
