/*
 * Turns chat callbacks into lines of text appended to one shared list, in the order the calls
 * arrive. A test hands the listener to a client, keeps servicing that client, and asks Saw for an
 * exact line. The connection flags are set beside the lines and are not reset by a later event.
 */
#pragma once
// A chat listener that writes every event down as one line, for the client tests.

#include <string>
#include <vector>

#include "platform/chat.h"

namespace vantrel::chat::test {

struct RecordingListener : platform::ChatListener {
    std::vector<std::string> events;
    bool connected = false;
    platform::ChatDisconnectCause cause = platform::ChatDisconnectCause::None;
    bool disconnected = false;

    void OnConnected() override {
        connected = true;
        events.push_back("connected");
    }
    void OnDisconnected(platform::ChatDisconnectCause c) override {
        disconnected = true;
        cause = c;
        events.push_back("disconnected " + std::string(platform::ToString(c)));
    }
    void OnGetMessages(const std::string& channel, const std::vector<std::string>& senders,
                       const std::vector<std::string>& messages) override {
        // One batch gives one line per sender; messages is read at the same index, so it must be
        // at least as long as senders.
        for (std::size_t i = 0; i < senders.size(); ++i)
            events.push_back("message " + channel + " " + senders[i] + ": " + messages[i]);
    }
    void OnPrivateMessage(const std::string& sender, const std::string& message,
                          const std::string& channel) override {
        events.push_back("private " + channel + " " + sender + ": " + message);
    }
    void OnSubscribed(const std::vector<std::string>& channels, const std::vector<bool>& results) override {
        for (std::size_t i = 0; i < channels.size(); ++i)
            events.push_back("subscribed " + channels[i] + (results[i] ? " ok" : " refused"));
    }
    void OnUnsubscribed(const std::vector<std::string>& channels) override {
        for (auto& c : channels) events.push_back("unsubscribed " + c);
    }
    void OnStatusUpdate(const std::string& user, int status, bool, const std::vector<std::string>&) override {
        events.push_back("status " + user + " " + std::to_string(status));
    }
    // Only the notice kind goes into the line; text is dropped, so tests cannot match on it.
    void OnChatNotice(platform::ChatNotice notice, const std::string& text) override {
        events.push_back("notice " + std::string(platform::ToString(notice)));
    }
    // Compares whole lines, so "subscribed world" does not match "subscribed world ok".
    bool Saw(const std::string& event) const {
        for (auto& e : events)
            if (e == event) return true;
        return false;
    }
};

}  // namespace vantrel::chat::test
