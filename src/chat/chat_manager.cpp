// ChatManager: the chat client, its channels, the input line and its commands.

#include "chat/chat_manager.h"

#include <charconv>

#include "engine/game_object.h"
#include "engine/world.h"
#include "platform/backend.h"

namespace vantrel::game {

namespace {

// Connects the player to the chat service and keeps the channel view in step with it. Start, or
// Update once a name exists, calls Connect, and the client reports back through the On...
// handlers; OnSubscribed then adds buttons for the joined channels and shows the first one. Typed
// lines go through SendChatMessage, which sends them to the selected channel or runs them as
// backslash commands. selectedChannelName and channelToggles are shared by these paths:
// ShowChannel sets the selection and redraws the label from the channel's own messages. chatClient
// can be null, for example before the first successful Connect.
const char* kOrange = "<color=#E07B00>";
const char* kGreen = "<color=green>";
const char* kEnd = "</color>";

std::string Orange(const std::string& s) { return kOrange + s + kEnd; }
std::string Green(const std::string& s) { return kGreen + s + kEnd; }

// The text opens with a line break because PostHelpToCurrentChannel appends it to what the label
// already shows. The last entry is added without the line helper, so no break follows it.
std::string BuildHelpText() {
    std::string t = "\n";
    auto line = [&](const std::string& s) { t += s + "\n"; };
    line("    -- HELP --");
    line("To subscribe to channel(s) (channelnames are case sensitive) :  ");
    line("\t" + Orange("\\subscribe") + " " + Green("<list of channelnames>"));
    line("\tor");
    line("\t" + Orange("\\s") + " " + Green("<list of channelnames>"));
    line("");
    line("To leave channel(s):");
    line("\t" + Orange("\\unsubscribe") + " " + Green("<list of channelnames>"));
    line("\tor");
    line("\t" + Orange("\\u") + " " + Green("<list of channelnames>"));
    line("");
    line("To switch the active channel");
    line("\t" + Orange("\\join") + " " + Green("<channelname>"));
    line("\tor");
    line("\t" + Orange("\\j") + " " + Green("<channelname>"));
    line("");
    line("To send a private message: (username are case sensitive)");
    line("\t\\" + Orange("msg") + " " + Green("<username>") + " " + Green("<message>"));
    line("");
    line("To change status:");
    line("\t\\" + Orange("state") + " " + Green("<stateIndex>") + " " + Green("<message>"));
    line(Green("0") + " = Offline " + Green("1") + " = Invisible " + Green("2") + " = Online " + Green("3") + " = Away ");
    line(Green("4") + " = Do not disturb " + Green("5") + " = Looking For Group " + Green("6") + " = Playing");
    line("");
    line("To clear the current chat tab (private chats get closed):");
    t += "\t" + Orange("\\clear");
    return t;
}

/// Splits on spaces and commas, dropping empty parts.
std::vector<std::string> SplitList(const std::string& s) {
    // "red, blue" gives "red" and "blue": the comma ends the first part, and the space after it
    // finds nothing collected and adds nothing. A string of separators alone gives an empty list.
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == ' ' || c == ',') {
            if (!cur.empty()) out.push_back(std::move(cur));
            // After the move the content of cur is unspecified, so it is cleared before the next
            // part is collected.
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

}  // namespace

// Built during static initialisation. The colour strings it uses are constant-initialised
// pointers, which are set before any such dynamic initialiser runs.
const std::string ChatManager::HelpText = BuildHelpText();

void ChatManager::Awake() {}

void ChatManager::Start() {
    // The stored name serves until the connection is up; OnConnected then replaces it with the
    // client's user id.
    playerName = world().settings().GetString("user_name");
    SetText(profileName, playerName);
    if (chatAppId.empty()) {
        world().log().Error("chat", "ChatApp ID not provided");
        return;
    }
    if (playerName.empty()) {
        // Said as it is: the chat is not connecting, it waits for the name entry.
        SetText(connectionState, "The chat starts once you have a name");
        // Update watches this flag and connects as soon as user_name is no longer empty.
        waitingForName_ = true;
        return;
    }
    SetText(connectionState, "Connecting...");
    Connect();
}

// Needs a chat service and a backend session ticket; without either it logs, returns and leaves
// the current chatClient as it was. Returning normally does not mean being connected: that is
// reported later through OnConnected.
void ChatManager::Connect() {
    auto* factory = world().Service<platform::ChatClientFactory>();
    if (!factory) {
        world().log().Error("chat", "this client has no chat service");
        return;
    }
    auto* backend = world().Service<platform::BackendClient>();
    const std::string ticket = backend ? backend->SessionTicket() : std::string();
    if (ticket.empty()) {
        world().log().Warning("chat", "no backend session, so no chat");
        return;
    }
    // The client being replaced loses its listener first, so it cannot report its end to this
    // manager as if it were the new connection's.
    if (chatClient) chatClient->SetListener(nullptr);
    chatClient = factory->CreateClient();
    // The listener is set before Connect so that no event of the new connection is missed.
    chatClient->SetListener(this);
    chatClient->Connect({chatAppId, "1.0", ticket});
}

void ChatManager::Update() {
    if (waitingForName_) {
        // No chat until a name exists; a new player's name entry has just made one.
        if (std::string name = world().settings().GetString("user_name"); !name.empty()) {
            // The flag is cleared before Connect, so one name leads to one attempt and not to a
            // new client on each Update.
            waitingForName_ = false;
            playerName = name;
            SetText(profileName, playerName);
            SetText(connectionState, "Connecting...");
            Connect();
        }
    }
    if (chatClient) chatClient->Service();
    Text* state = connectionState.Get(world());
    // The state label is what keeps this object going: once it can no longer be found, the
    // manager's own object is destroyed. The return keeps the rest of the method from using the
    // missing label.
    if (!state) {
        world().Destroy(&gameObject());
        return;
    }
    state->gameObject().SetActive(true);
    // Read again from the settings on each Update, so a change to UNREAD shows up without a call
    // to ShowUnreadCount.
    if (privateCount.Get(world())) ShowUnreadCount();
}

void ChatManager::OnDestroy() {
    if (chatClient) {
        // The listener goes first, so that nothing raised while disconnecting calls into a manager
        // that is being destroyed.
        chatClient->SetListener(nullptr);
        chatClient->Disconnect();
        chatClient->Service();
    }
}

// Operations bound to controls -----------------------------------------------------------------

void ChatManager::OpenChat() { Show(ChatPanel, true); }
void ChatManager::CloseChat() { Show(ChatPanel, false); }

void ChatManager::OnClickSend() {
    InputField* input = InputFieldChat.Get(world());
    if (!input) return;
    SendChatMessage(input->text);
    // Cleared only after the call, because SendChatMessage works on a reference to this very text.
    input->text.clear();
}

void ChatManager::SendChatMessage(const std::string& inputLine) {
    if (inputLine.empty()) return;
    if (!chatClient) {
        world().log().Warning("chat", "not connected; the line was not sent");
        return;
    }
    if (inputLine == "test") {
        // The buffer of zeros is filled once and used again as long as its size matches
        // TestLength.
        if (testBytes.size() != static_cast<std::size_t>(TestLength)) testBytes.assign(TestLength, 0);
        chatClient->SendPrivateMessage(playerName, std::string(testBytes.begin(), testBytes.end()), true);
    }
    const auto& privates = chatClient->PrivateChannels();
    // A selected channel found among the private ones is a conversation with one partner, which
    // decides below between a private message and a published one, and what clearing does. The
    // partner's name is copied, so it does not depend on the channel entry afterwards.
    const auto priv = privates.find(selectedChannelName);
    const bool isPrivate = priv != privates.end();
    const std::string privateTarget = isPrivate ? priv->second.Partner() : std::string();

    if (inputLine[0] != '\\') {
        if (isPrivate)
            chatClient->SendPrivateMessage(privateTarget, inputLine);
        else
            chatClient->PublishMessage(selectedChannelName, inputLine);
        return;
    }

    // "\join Lobby" splits into the word "\join" and the argument "Lobby". Without a space find
    // gives npos and the whole line is the word; a space at the very end, as in "\join ", still
    // counts as no argument.
    const auto space = inputLine.find(' ');
    const std::string word = inputLine.substr(0, space);
    const bool hasArg = space != std::string::npos && space + 1 < inputLine.size();
    const std::string arg = hasArg ? inputLine.substr(space + 1) : std::string();
    auto invalid = [&] { world().log().Log("chat", "The command '" + word + "' is invalid."); };

    if (word == "\\help") {
        PostHelpToCurrentChannel();
        invalid();
        return;
    }
    if (word == "\\clear") {
        // A private channel is removed from the client altogether, while a public one stays
        // subscribed and only loses its messages and the shown text.
        if (isPrivate) {
            chatClient->RemovePrivateChannel(selectedChannelName);
        } else if (auto* channel = chatClient->FindPublicChannel(selectedChannelName)) {
            channel->ClearMessages();
            SetText(CurrentChannelText, "");
        }
        return;
    }
    const bool needsArg = word == "\\state" || word == "\\subscribe" || word == "\\s" || word == "\\unsubscribe" ||
                          word == "\\u" || word == "\\msg" || word == "\\join" || word == "\\j";
    // Unknown words and known commands without an argument end here alike, so the chain below only
    // sees commands that have one.
    if (!needsArg || !hasArg) return invalid();
    const auto parts = SplitList(arg);
    // Catches an argument made of separators alone, such as "\join  ,", so parts[0] exists from
    // here on.
    if (parts.empty()) return invalid();

    if (word == "\\state") {
        int status = 0;
        const auto& first = parts[0];
        auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), status);
        // The entire part has to be a number: for "2x" the conversion stops at the x, end is not
        // the end of the part, and the command is dropped without a word.
        if (ec != std::errc() || end != first.data() + first.size()) return;  // not a whole number
        std::vector<std::string> messages = {"i am state 0"};
        if (parts.size() > 1) {
            // The status message: the rest of the line after the number and its separator.
            const auto after = arg.find_first_of(" ,", arg.find(first) + first.size());
            // Cut out of arg rather than joined from parts, which keeps the spaces and commas of
            // the message. For "\state 2 back at 5" the separator after "2" is at index 1 and the
            // message is "back at 5".
            if (after != std::string::npos) messages.push_back(arg.substr(after + 1));
        }
        chatClient->SetOnlineStatus(status, messages);
    } else if (word == "\\subscribe" || word == "\\s") {
        chatClient->Subscribe(parts);
    } else if (word == "\\unsubscribe" || word == "\\u") {
        chatClient->Unsubscribe(parts);
    } else if (word == "\\msg") {
        if (parts.size() < 2) return;
        // The search starts where the name was found, since arg may begin with separators. "\msg
        // Ann hi, there" has the separator at index 3 and sends "hi, there" to Ann.
        const auto after = arg.find_first_of(" ,", arg.find(parts[0]) + parts[0].size());
        const std::string message = after == std::string::npos ? std::string() : arg.substr(after + 1);
        if (message.empty()) return;
        chatClient->SendPrivateMessage(parts[0], message);
    } else if (word == "\\join" || word == "\\j") {
        // A channel that has a button is shown at once. Any other is subscribed to first, and
        // OnSubscribed shows it when the answer comes. Names after the first are ignored.
        if (channelToggles.count(parts[0]))
            ShowChannel(parts[0]);
        else
            chatClient->Subscribe({parts[0]});
    }
}

void ChatManager::ShowChannel(const std::string& channelName) {
    if (channelName.empty() || !chatClient) return;
    platform::ChatChannel* channel = chatClient->FindChannel(channelName);
    // The channel is looked up before anything changes, so an unknown name leaves the selection
    // and the shown text as they were.
    if (!channel) {
        world().log().Log("chat", "ShowChannel failed to find channel: " + channelName);
        return;
    }
    // Set before the toggles are touched: their callbacks call ShowChannel only for a name other
    // than the selected one, so switching the new toggle on here does not start the whole thing
    // again.
    selectedChannelName = channelName;
    SetText(CurrentChannelText, channel->ToStringMessages());
    for (auto& [name, ref] : channelToggles)
        if (Toggle* t = ref.Get(world())) t->SetIsOn(name == channelName);
}

void ChatManager::PostHelpToCurrentChannel() {
    // The help goes into the label only, not into the channel, so the next ShowChannel, for
    // example on a new message, replaces it.
    if (Text* t = CurrentChannelText.Get(world())) t->text += HelpText;
}

void ChatManager::AddMessageToSelectedChannel(const std::string& msg) {
    platform::ChatChannel* channel = chatClient ? chatClient->FindChannel(selectedChannelName) : nullptr;
    if (!channel) {
        world().log().Log("chat", "AddMessageToSelectedChannel failed to find channel: " + selectedChannelName);
        return;
    }
    // The line is added to the local copy of the channel and not published. ShowChannel then
    // redraws the label from that copy.
    channel->Add("Bot", msg);
    ShowChannel(selectedChannelName);
}

void ChatManager::getConnected() {
    // Without this a pending name wait would make Update connect a second time.
    waitingForName_ = false;
    if (chatClient) {
        chatClient->SetListener(nullptr);
        chatClient->Disconnect();
        chatClient->Service();
        // The old client is dropped before Connect, so if Connect returns early no disconnected
        // client is left behind in chatClient.
        chatClient.reset();
    }
    Connect();
    SetText(connectionState, "Connecting to Chat");
}

// Events ---------------------------------------------------------------------------------------

void ChatManager::DebugReturn(platform::ChatLogLevel level, const std::string& message) {
    switch (level) {
        case platform::ChatLogLevel::Error:
            world().log().Error("chat", message);
            break;
        case platform::ChatLogLevel::Warning:
            world().log().Warning("chat", message);
            break;
        case platform::ChatLogLevel::Info:
            world().log().Log("chat", message);
            break;
    }
}

void ChatManager::OnChatStateChange(platform::ChatState state) {
    SetText(connectionState, std::string(platform::ToString(state)));
}

void ChatManager::OnConnected() {
    // The user id becomes the player's name from here on. OnPrivateMessage compares senders with
    // it, and Files picks the conversation folder by it.
    playerName = chatClient->UserId();
    SetText(profileName, playerName);
    // The channels appear later, through OnSubscribed, which adds the buttons and picks the one to
    // show.
    if (!ChannelsToJoinOnConnect.empty()) chatClient->Subscribe(ChannelsToJoinOnConnect, HistoryLengthToFetch);
    Show(loading_screen, false);
    SetText(connectionState, "Connected");
    chatClient->SetOnlineStatus(platform::ChatUserStatus::Online);
}

void ChatManager::OnDisconnected(platform::ChatDisconnectCause cause) {}

void ChatManager::OnGetMessages(const std::string& channelName, const std::vector<std::string>&,
                                const std::vector<std::string>&) {
    // The new messages are not appended from the arguments: the selected channel is redrawn whole.
    // Other channels need nothing now, as ShowChannel reads their messages when they are selected.
    if (channelName == selectedChannelName) ShowChannel(channelName);
}

void ChatManager::OnSubscribed(const std::vector<std::string>& channels, const std::vector<bool>& results) {
    for (std::size_t i = 0; i < channels.size(); ++i) {
        // results runs parallel to channels, one entry for each; a channel that was refused gets
        // neither a greeting nor a button.
        if (!results[i]) continue;
        chatClient->PublishMessage(channels[i], "says 'hi'.");
        if (ChannelToggleToInstantiate.Get(world())) InstantiateChannelButton(channels[i]);
    }
    chatClient->SetOnlineStatus(platform::ChatUserStatus::Online);
    if (!channels.empty()) ShowChannel(channels[0]);
}

void ChatManager::InstantiateChannelButton(const std::string& channelName) {
    // May be called repeatedly for one channel, as OnPrivateMessage does for each message; only
    // the first call makes a button.
    if (channelToggles.count(channelName)) return;
    Toggle* templ = ChannelToggleToInstantiate.Get(world());
    if (!templ) return;
    GameObject& source = templ->gameObject();
    // The button is put together by hand rather than cloned: a new object under the template's
    // parent, or without a parent if the template has none, taking over its rectangle.
    GameObject* copy = world().CreateObject(source.name() + " " + channelName, source.transform().parent()
                                                                                 ? &source.transform().parent()->gameObject()
                                                                                 : nullptr);
    auto* toggle = copy->AddComponent<Toggle>();
    toggle->rect = templ->rect;
    auto* label = copy->AddComponent<Text>();
    label->text = channelName;
    label->rect = templ->rect;
    copy->AddComponent<ChannelSelector>()->channelName = channelName;
    // The name is captured by value, since the callback outlives the caller's string. The
    // comparison with the selection stops ShowChannel and the toggle from calling each other in
    // turn.
    toggle->onValueChanged.push_back([this, channelName](bool on) {
        if (on && channelName != selectedChannelName) ShowChannel(channelName);
    });
    copy->SetActive(true);
    channelToggles[channelName] = toggle;
}

void ChatManager::OnUnsubscribed(const std::vector<std::string>& channels) {
    for (const auto& name : channels) {
        auto it = channelToggles.find(name);
        if (it == channelToggles.end()) {
            world().log().Log("chat", "Can't unsubscribe from channel '" + name +
                              "' because you are currently not subscribed to it.");
            continue;
        }
        if (Toggle* t = it->second.Get(world())) world().Destroy(&t->gameObject());
        // Erased before a successor is chosen, so begin() cannot be the channel just left. If the
        // successor is also in the list, its own turn in the loop picks another.
        channelToggles.erase(it);
        if (name == selectedChannelName && !channelToggles.empty()) {
            auto first = channelToggles.begin();
            ShowChannel(first->first);
            if (Toggle* t = first->second.Get(world())) t->SetIsOn(true);
        }
    }
}

void ChatManager::OnUserSubscribed(const std::string& channel, const std::string& user) {
    world().log().Log("chat", "OnUserSubscribed: channel=\"" + channel + "\" userId=\"" + user + "\"");
}

void ChatManager::OnUserUnsubscribed(const std::string& channel, const std::string& user) {
    world().log().Log("chat", "OnUserUnsubscribed: channel=\"" + channel + "\" userId=\"" + user + "\"");
}

void ChatManager::OnChatNotice(platform::ChatNotice, const std::string& text) { ShowNotice(text); }

// Helpers --------------------------------------------------------------------------------------

void ChatManager::ShowNotice(const std::string& text) {
    // Kept even when there is no channel to show the notice in.
    lastNotice = text;
    world().log().Warning("chat", "" + text);
    // The channel is checked here first, so that a notice given while nothing is selected does not
    // add a log line about a missing channel.
    if (chatClient && chatClient->FindChannel(selectedChannelName)) AddMessageToSelectedChannel(text);
}

void ChatManager::Show(const SceneRef<GameObject>& panel, bool show) {
    if (GameObject* p = panel.Get(world())) p->SetActive(show);
}

void ChatManager::TogglePanel(GameObject* panel) {
    // The panel comes in as a plain pointer from the caller, so it is checked against the World
    // before its state is read.
    if (panel && world().IsAlive(panel)) panel->SetActive(!panel->activeSelf());
}

void ChatManager::SetText(const SceneRef<Text>& text, const std::string& value) {
    if (Text* t = text.Get(world())) t->text = value;
}

PrivateChatFiles& ChatManager::Files() {
    // One folder per player: another account on this device never sees these conversations.
    if (!files_ || filesOwner_ != playerName) {
        // With no data folder set, the conversations go under the working directory.
        const std::string folder = world().dataFolder().empty() ? "." : world().dataFolder();
        std::string own = PrivateChatFiles::FileNameFor(playerName);
        // FileNameFor names a file while a folder is wanted here, so "Ann.txt", 7 characters,
        // becomes "Ann". The result must have at least four characters, as the size is unsigned
        // and would wrap round.
        own.resize(own.size() - 4);  // without ".txt"
        files_ = std::make_unique<PrivateChatFiles>(std::filesystem::path(folder) / "chat" / own);
        filesOwner_ = playerName;
    }
    // The reference holds only until a call after playerName has changed, which replaces the
    // object; callers use it at once and do not keep it.
    return *files_;
}

}  // namespace vantrel::game
