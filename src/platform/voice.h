#pragma once
// The voice service as the game sees it: the local recorder's transmit switch. While transmit is
// on, what the microphone hears goes to the other players of the room; while it is off nothing
// is sent. The match's voice button is the only thing that flips it.
//
// Threading: main thread only; calls return at once.

namespace vantrel::platform {

class VoiceService {
  public:
    virtual ~VoiceService() = default;
    /// Switches the local recorder's transmission on or off.
    virtual void SetTransmit(bool on) = 0;
    virtual bool IsTransmitting() const = 0;
};

}  // namespace vantrel::platform
