/*
 * Stores each refused message in refused_ unless a subclass overrides MessageRefused.
 */
#include "provider/session/SessionOwner.h"

namespace corvane::internet {

void SessionOwner::MessageRefused(CTVSocket*, RefusedMessage refused) {
  refused_.push_back(std::move(refused));
}

}  // namespace corvane::internet
