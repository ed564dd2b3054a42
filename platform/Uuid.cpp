/*
 * Generates a random UUID and returns its upper-case text form.
 */
#include "platform/Uuid.h"

#include <uuid/uuid.h>

namespace platform {

std::string Uuid::makeString() {
    uuid_t bytes;
    uuid_generate_random(bytes);
    // 36 characters plus the terminating null.
    char text[37];
    uuid_unparse_upper(bytes, text);
    return text;
}

}  // namespace platform
