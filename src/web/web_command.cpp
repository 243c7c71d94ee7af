/*
 * Gives each command variant its name as the API spells it. A specialization of Name for each
 * command type holds that type's own name, and command_name picks the one for whichever
 * alternative the variant holds.
 */
#include "web/web_command.h"

namespace ovrex::web {

namespace {
// Left undefined, so a variant alternative without a specialization below fails to compile in
// command_name instead of yielding some name.
template <class T>
struct Name;
// Stringizes the bare type name: OVREX_COMMAND_NAME(SetLayout) gives "SetLayout", without the
// cmd:: prefix.
#define OVREX_COMMAND_NAME(T) \
  template <>                 \
  struct Name<cmd::T> {       \
    static constexpr std::string_view value = #T; \
  };
// Every alternative of WebCommandArgs needs one entry here.
OVREX_COMMAND_NAME(Status) OVREX_COMMAND_NAME(Snapshot) OVREX_COMMAND_NAME(Sources)
OVREX_COMMAND_NAME(Viewers) OVREX_COMMAND_NAME(Launchpads) OVREX_COMMAND_NAME(SetLayout)
OVREX_COMMAND_NAME(AssignViewer) OVREX_COMMAND_NAME(SetViewerBandwidth) OVREX_COMMAND_NAME(ClearViewer)
OVREX_COMMAND_NAME(ActivateLaunchpad) OVREX_COMMAND_NAME(RenameLaunchpad) OVREX_COMMAND_NAME(SetLaunchpadNdi)
OVREX_COMMAND_NAME(SetLaunchpadDecklink) OVREX_COMMAND_NAME(SetLaunchpadEnabled)
OVREX_COMMAND_NAME(SetLaunchpadAudio) OVREX_COMMAND_NAME(InputDevices) OVREX_COMMAND_NAME(SetViewerCaption)
OVREX_COMMAND_NAME(ProjectViewer) OVREX_COMMAND_NAME(ClearProjection) OVREX_COMMAND_NAME(Layouts)
OVREX_COMMAND_NAME(CustomLayouts) OVREX_COMMAND_NAME(CreateCustomLayout) OVREX_COMMAND_NAME(UpdateCustomLayout)
OVREX_COMMAND_NAME(DeleteCustomLayout) OVREX_COMMAND_NAME(RenameCustomLayout) OVREX_COMMAND_NAME(Output)
OVREX_COMMAND_NAME(SetOutput) OVREX_COMMAND_NAME(Shutdown) OVREX_COMMAND_NAME(Ptz) OVREX_COMMAND_NAME(Router)
OVREX_COMMAND_NAME(AddRouterOutput) OVREX_COMMAND_NAME(RemoveRouterOutput) OVREX_COMMAND_NAME(RenameRouterOutput)
OVREX_COMMAND_NAME(SetRoute) OVREX_COMMAND_NAME(ClearRoute) OVREX_COMMAND_NAME(SetAudioOutput)
OVREX_COMMAND_NAME(ClearAudioOutput) OVREX_COMMAND_NAME(SetStereoPairs) OVREX_COMMAND_NAME(Discovery)
OVREX_COMMAND_NAME(SetDiscovery) OVREX_COMMAND_NAME(Preferences) OVREX_COMMAND_NAME(SetPreferences)
OVREX_COMMAND_NAME(IsoStart) OVREX_COMMAND_NAME(IsoStop) OVREX_COMMAND_NAME(IsoStatus)
#undef OVREX_COMMAND_NAME
}  // namespace

std::string_view command_name(const WebCommandArgs& args) {
  // decay_t strips const and reference from the lambda's parameter so it matches Name<cmd::T>; the
  // view refers to a static literal and stays valid.
  return std::visit([](const auto& a) { return Name<std::decay_t<decltype(a)>>::value; }, args);
}

}  // namespace ovrex::web
