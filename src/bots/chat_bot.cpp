/*
 * On every frame, finds the ChatManager by its object's name and, once its client can chat, acts
 * through the same panels and input fields a person uses. Requests and invitations come first,
 * then the next line for the selected channel, then private messages. A running index and a set of
 * answered partners keep lines and greetings from repeating.
 */
#include "bots/chat_bot.h"

#include "chat/chat_manager.h"
#include "chat/friend_protocol.h"
#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel::bots {

void ChatBot::Update() {
    GameObject* owner = world().Find(game::ChatManager::kObjectName);
    auto* chat = owner ? owner->GetComponent<game::ChatManager>() : nullptr;
    if (!chat || !chat->chatClient || !chat->chatClient->CanChat()) return;

    if (GameObject* request = chat->FriendRQ.Get(world()); acceptFriendRequests && request && request->activeSelf()) {
        chat->AcceptFriendRequest(request);
        ++accepted_;
        Tell("chat: accepted a friend request");
    }
    if (GameObject* invite = chat->MatchRQ.Get(world()); acceptInvitations && invite && invite->activeSelf()) {
        chat->AcceptMatchRequest(invite);
        ++invitations_;
        Tell("chat: accepted an invitation to \"" + world().settings().GetString("MatchID") + "\"");
    }
    // The index moves on only after a line is sent, so a line waits while its channel is not
    // found. By default the first is due at 1 s, and each later one 4 s after the one before.
    if (said_ < static_cast<int>(lines.size()) && world().time().time >= nextLineAt_ &&
        chat->chatClient->FindChannel(chat->selectedChannelName)) {
        Tell("chat: said \"" + lines[static_cast<std::size_t>(said_)] + "\" in " + chat->selectedChannelName);
        if (InputField* input = chat->InputFieldChat.Get(world())) {
            input->Type(lines[static_cast<std::size_t>(said_)]);
            chat->OnClickSend();
        } else {
            chat->SendChatMessage(lines[static_cast<std::size_t>(said_)]);
        }
        ++said_;
        nextLineAt_ = static_cast<float>(world().time().time) + secondsBetweenLines;
    }
    if (!answerPrivateMessages) return;
    for (const auto& [name, channel] : chat->chatClient->PrivateChannels()) {
        const std::string& partner = channel.Partner();
        if (partner == chat->playerName || answered_.count(partner)) continue;
        for (const auto& m : channel.Messages()) {
            // Friend messages of other kinds arrive in the same channels and must not count as
            // something said.
            if (m.sender != partner || game::ParseFriendMessage(m.text).kind != game::FriendMessageKind::ChatLine)
                continue;
            // Marked before the reply, so a partner is not tried again even when there is no input
            // field.
            answered_.insert(partner);
            chat->OpenPrivateChat(partner);
            if (InputField* input = chat->PrivateChatInput.Get(world())) {
                input->Type("hi " + partner + "!");
                chat->OnClickSendPrivate();
                Tell("chat: answered " + partner + " privately");
            }
            chat->ClosePrivateChat();
            break;
        }
    }
}

}  // namespace vantrel::bots
