#pragma once

namespace orvane {

// What the processor needs of the GPS receiver: whether it holds a valid fix. In PPS mode a
// pulse counts only while this is true, and lock is dropped the frame it turns false.
class GpsFix {
  public:
    virtual ~GpsFix() = default;
    virtual bool IsValid() const = 0;
};

}  // namespace orvane
