#pragma once
// A computer player's hands on the menu's chat: it accepts the friend requests and the match
// invitations it receives (tapping Accept as a person would), says a few lines in the channel it
// shows, and answers each friend's first private message once. Put it on any object of the
// scene that holds the ChatManager.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/component.h"

namespace vantrel::bots {

class ChatBot : public Component {
  public:
    std::vector<std::string> lines = {"gl hf", "ready when you are"};
    float secondsBetweenLines = 4;
    bool acceptFriendRequests = true;
    bool acceptInvitations = true;
    bool answerPrivateMessages = true;
    /// Told what the bot did in the chat, a line each ("said \"gl hf\" in world").
    std::function<void(const std::string&)> onLine;

    void Update() override;

    int linesSaid() const { return said_; }
    int requestsAccepted() const { return accepted_; }
    int invitationsAccepted() const { return invitations_; }

  private:
    void Tell(const std::string& line) {
        if (onLine) onLine(line);
    }
    float nextLineAt_ = 1;
    int said_ = 0;
    int accepted_ = 0;
    int invitations_ = 0;
    std::set<std::string> answered_;
};

}  // namespace vantrel::bots
