// Injected answers (qobemu_inject): "key=value" words, quoted values with C escapes, bare flags;
// read for each kind of result an operation may return.
#include <cstdint>
#include <string>

#include "core/inject.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    using qobemu::ResultKind;
    for (ResultKind kind :
         {ResultKind::None, ResultKind::Boolean, ResultKind::Integer, ResultKind::Text}) {
        qobemu::Answer answer;
        std::string why;
        if (!qobemu::parse_answer(text, kind, &answer, &why)) {
            fuzz::require(!why.empty(), "an answer refused without a reason");
            continue;
        }
        fuzz::require(answer.times >= 1 && answer.delay_ms >= 0,
                      "an answer accepted with a count of uses or a delay out of range");
        fuzz::require(!answer.message || answer.error, "a message without an error code");
    }
    return 0;
}
