#pragma once
// A scriptable pointer for tests. Moves and warps go where they are told (unless moves are set
// to take no effect) and are recorded; `onMove` runs after every move or warp so that a test
// can act as the user at a chosen step (move the pointer away, hold a button).

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "platform/pointer.h"

namespace kestro::platform {

class SimPointer final : public Pointer {
 public:
  struct Move {
    Point to;
    bool warped = false;
  };

  bool isAvailable() const override { return available_; }
  bool canMove() const override { return canMove_.value_or(available_); }
  Point position() override { return position_; }
  bool isButtonDown(int button) override;
  bool postMove(Point to) override;
  bool warp(Point to) override;

  void setAvailable(bool available) { available_ = available; }
  // Moves can be posted whether or not the position can be read (a Wayland desktop's pointer
  // service: it moves the pointer, and no client reads where it is).
  void setCanMove(bool canMove) { canMove_ = canMove; }
  // Where the user puts the pointer (not recorded as a move).
  void setPosition(Point p) { position_ = p; }
  void setButtonDown(int button, bool down);
  // Posted moves fail (the guide then warps).
  void setPostingFails(bool fails) { postingFails_ = fails; }
  // Moves and warps are accepted but the pointer stays where it is.
  void setMovesTakeEffect(bool take) { movesTakeEffect_ = take; }
  // Called after every accepted move or warp, with the number of moves so far.
  void setOnMove(std::function<void(std::size_t)> fn) { onMove_ = std::move(fn); }

  const std::vector<Move>& moves() const { return moves_; }
  void clearMoves() { moves_.clear(); }

 private:
  bool record(Point to, bool warped);

  bool available_ = true;
  std::optional<bool> canMove_;
  Point position_;
  std::array<bool, 3> buttons_{};
  bool postingFails_ = false;
  bool movesTakeEffect_ = true;
  std::function<void(std::size_t)> onMove_;
  std::vector<Move> moves_;
};

}  // namespace kestro::platform
