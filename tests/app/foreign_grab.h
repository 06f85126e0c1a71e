// A key combination held by another X client for as long as this object lives.
#pragma once

namespace tavik::app {

class ForeignGrab {
 public:
  // Control+Alt with the letter key (a lower-case letter).
  explicit ForeignGrab(char letter);
  ~ForeignGrab();
  ForeignGrab(const ForeignGrab&) = delete;
  ForeignGrab& operator=(const ForeignGrab&) = delete;
  bool held() const { return display_ != nullptr; }

 private:
  void* display_ = nullptr;
};

}  // namespace tavik::app
