#include "web/web_command.h"

namespace ovrex::web {

ReplySender& ReplySender::operator=(ReplySender&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

void ReplySender::close() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
  }
  state_->changed.notify_all();
  state_.reset();
}

bool ReplySender::send(WebResponse response) {
  if (!state_) return false;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive || state_->reply) return false;
    state_->reply = std::move(response);
  }
  state_->changed.notify_all();
  return true;
}

ReplyReceiver::~ReplyReceiver() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
}

std::optional<WebResponse> ReplyReceiver::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_until(lock, deadline, [&] { return state_->reply || !state_->sender_alive; });
  if (!state_->reply) return std::nullopt;
  std::optional<WebResponse> out = std::move(state_->reply);
  state_->reply.reset();
  return out;
}

std::pair<ReplySender, ReplyReceiver> make_reply_channel() {
  auto state = std::make_shared<detail::ReplyState>();
  return {ReplySender(state), ReplyReceiver(state)};
}

bool CommandSender::send(WebCommand command) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->receiver_alive) {
      state_->commands.push_back(std::move(command));
      return true;
    }
  }
  return false;  // `command` (with its reply sender) is dropped outside the lock
}

CommandReceiver::~CommandReceiver() {
  if (!state_) return;
  std::deque<WebCommand> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    dropped.swap(state_->commands);
  }
}

std::optional<WebCommand> CommandReceiver::try_recv() {
  std::lock_guard lock(state_->mutex);
  if (state_->commands.empty()) return std::nullopt;
  std::optional<WebCommand> out(std::move(state_->commands.front()));
  state_->commands.pop_front();
  return out;
}

std::size_t CommandReceiver::queued() const {
  std::lock_guard lock(state_->mutex);
  return state_->commands.size();
}

std::pair<CommandSender, CommandReceiver> make_command_queue() {
  auto state = std::make_shared<detail::CommandQueueState>();
  return {CommandSender(state), CommandReceiver(state)};
}

namespace {
template <class T>
struct Name;
#define OVREX_COMMAND_NAME(T) \
  template <>                 \
  struct Name<cmd::T> {       \
    static constexpr std::string_view value = #T; \
  };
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
  return std::visit([](const auto& a) { return Name<std::decay_t<decltype(a)>>::value; }, args);
}

}  // namespace ovrex::web
