// The structured-exception type of the method guard. This platform has no structured exceptions and no
// translator to raise them, so the class stands alone: nothing throws it, and what() names no fault.
#pragma once

#include <cstdint>
#include <exception>

namespace quintrel {

class seh_excpetion : public std::exception {
  public:
    explicit seh_excpetion(uint32_t code = 0) : code_(code) {}
    uint32_t code() const { return code_; }
    const char* what() const noexcept override { return "SEH_UNKNOW_ERROR"; }

  private:
    uint32_t code_;
};

}  // namespace quintrel
