// The steps every command kind's replay shares: the entry test (a valid
// command, a target, and the target's operation for the kind), the result
// rule (0 for the target's success, -1 otherwise), and the replays of the
// kinds whose payload is nothing, one value, or a shape drawn or added to the
// path.
#pragma once

#include <cstdint>
#include <type_traits>

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/src/IMG_CommandFilter.h"

typedef IMG_CommandFilterOperations IMG_CommandTargetOperations;

// The target's operation in Slot when the command may be replayed into it; NULL
// for an invalid command, a missing target or a target without the operation.
template <auto Slot>
auto IMG_Command_TargetOperation(IMG_Command* command, IMG_CommandFilter* target)
    -> std::remove_reference_t<decltype(target->operations.*Slot)> {
  if (!IMG_Command_CanReplay(command, target)) return nullptr;
  return target->operations.*Slot;
}

inline int32_t IMG_Command_ReplayResult(int32_t result) { return result == 0 ? 0 : -1; }

// A kind without payload: the operation with no arguments.
template <auto Slot>
int32_t IMG_Command_ReplayBare(IMG_Command* command, IMG_CommandFilter* target, int32_t) {
  const auto operation = IMG_Command_TargetOperation<Slot>(command, target);
  if (operation == nullptr) return -1;
  return IMG_Command_ReplayResult(operation(target));
}

// The payload record a member pointer belongs to.
template <class Member>
struct IMG_CommandPayloadOf;
template <class Payload, class T>
struct IMG_CommandPayloadOf<T Payload::*> {
  typedef Payload Type;
};

// A kind whose payload is one value (the member Field): the operation with the
// value as Argument.
template <auto Slot, auto Field, class Argument>
int32_t IMG_Command_ReplayValue(IMG_Command* command, IMG_CommandFilter* target, int32_t) {
  typedef typename IMG_CommandPayloadOf<decltype(Field)>::Type Payload;
  const auto operation = IMG_Command_TargetOperation<Slot>(command, target);
  if (operation == nullptr) return -1;
  const auto value = reinterpret_cast<const Payload*>(command)->*Field;
  return IMG_Command_ReplayResult(operation(target, static_cast<Argument>(value)));
}

// A shape that is drawn or added to the current path by its drawn flag: the
// drawing operation or the path operation of the same arguments; NULL as above.
template <class Payload, auto DrawSlot, auto PathSlot>
auto IMG_Command_ShapeOperation(IMG_Command* command, IMG_CommandFilter* target)
    -> std::remove_reference_t<decltype(target->operations.*DrawSlot)> {
  if (!IMG_Command_CanReplay(command, target)) return nullptr;
  return reinterpret_cast<const Payload*>(command)->drawn != 0 ? target->operations.*DrawSlot
                                                               : target->operations.*PathSlot;
}
