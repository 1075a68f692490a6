// The fast part of reading GBK: characters that neither begin a word nor depend on their
// neighbours, and words of two characters, written without the full reading.
#include <algorithm>

#include "workflow/conversion_kinds.h"
#include "workflow/conversion_tables.h"
#include "workflow/conversion_writer.h"

namespace zanbo {
namespace {

std::size_t characterLength(const char* p) {
    return 1 + (static_cast<unsigned char>(p[0]) >> 7);
}

std::size_t pairWordSlot(std::uint32_t pair, std::size_t mask) {
    return static_cast<std::size_t>((pair * 0x9E3779B97F4A7C15ULL) >> 40) & mask;
}

}  // namespace

const ConversionTables::PairWord* ConversionTables::pairWord(std::uint32_t pair) const {
    const std::size_t mask = pairWords_.size() - 1;
    for (std::size_t slot = pairWordSlot(pair, mask);; slot = (slot + 1) & mask) {
        if (pairWords_[slot].pair == pair) return &pairWords_[slot];
        if (pairWords_[slot].pair == 0) return nullptr;
    }
}

void ConversionTables::addPairWord(std::uint32_t pair, std::uint32_t output) {
    const std::size_t mask = pairWords_.size() - 1;
    std::size_t slot = pairWordSlot(pair, mask);
    while (pairWords_[slot].pair != 0 && pairWords_[slot].pair != pair) slot = (slot + 1) & mask;
    PairWord& word = pairWords_[slot];
    // The longer words that begin with the pair leave the output of the word of just the two.
    if (word.pair == 0 || output != kNoPairWord) word.output = output;
    word.pair = pair;
}

// Most of a text is read here, without a branch the text decides but the ones that leave the
// run: it reads the next character's two bytes whatever they are, so it stops three bytes
// before the end, and where there is no room left for three bytes of output per byte read.
ConversionTables::PlainRun ConversionTables::copyPlain(const char* p, const char* end,
                                                       const PlainCharacter* plain, Writer& writer,
                                                       bool mayTakeWords) const {
    PlainRun run;
    const std::uint64_t* const filter = gbkWordPairs_.data();
    const auto stopOf = [&] {
        return end - p < 4 ? p : p + std::min<std::size_t>(end - p - 3, writer.roomLeft() / 3);
    };
    const auto stopsAt = [filter](PlainCharacter character, PlainCharacter next) {
        return (character & kPlainReadFully) | pairMayBeginWord(filter, character, next);
    };
    char* out = writer.cursor();
    const char* stop = stopOf();
    while (p < stop) {
        // Where the next four characters each take two bytes, as most of a Chinese text does,
        // they are read at once: each character's place no longer waits on the one before.
        if (stop - p >= 8 && static_cast<unsigned char>(p[0] & p[2] & p[4] & p[6]) >= 0x80) {
            const PlainCharacter four[] = {plain[gbkPairCode(p)], plain[gbkPairCode(p + 2)],
                                           plain[gbkPairCode(p + 4)], plain[gbkPairCode(p + 6)],
                                           plain[gbkPairCode(p + 8)]};
            if ((((four[0] | four[1] | four[2] | four[3]) & kPlainReadFully) |
                 pairMayBeginWord(filter, four[0], four[1]) |
                 pairMayBeginWord(filter, four[1], four[2]) |
                 pairMayBeginWord(filter, four[2], four[3]) |
                 pairMayBeginWord(filter, four[3], four[4])) == 0) {
                out += writePlain(out, four[0]);
                out += writePlain(out, four[1]);
                out += writePlain(out, four[2]);
                out += writePlain(out, four[3]);
                p += 8;
                continue;
            }
            // Those before the one that stops are still plain.
            for (std::size_t at = 0; stopsAt(four[at], four[at + 1]) == 0; ++at) {
                out += writePlain(out, four[at]);
                p += 2;
            }
        } else {
            const PlainCharacter character = plain[gbkPairCode(p)];
            if (stopsAt(character, plain[gbkPairCode(p + characterLength(p))]) == 0) {
                out += writePlain(out, character);
                p += characterLength(p);
                continue;
            }
        }
        // The character at p stopped the run. Where the filter let a word begin with it and the
        // one after, the pairs that begin words tell whether one does, and the filter of three
        // whether it may be longer than the two; the full reading decides the rest.
        const PlainCharacter character = plain[gbkPairCode(p)];
        if (!mayTakeWords || (character & kPlainReadFully) != 0) break;
        const char* next = p + characterLength(p);
        const std::uint32_t pair = gbkCharacterCode(p) << 16 | gbkCharacterCode(next);
        const PairWord* word = pairWord(pair);
        const char* third = next + characterLength(next);
        if (word != nullptr &&
            (word->output == kWalkFromPair || end - third < 2 ||
             mayContinueWord(gbkWordTriples_.data(), pair, gbkCharacterCode(third)))) {
            break;
        }
        if (word == nullptr || word->output == kNoPairWord) {
            out += writePlain(out, character);
            p = next;
            continue;
        }
        writer.advanceTo(out);
        writer.add(outputs_[word->output]);
        out = writer.cursor();
        p = third;
        run.afterLastWord = p;
        run.markAfterLastWord = writer.mark();
        stop = stopOf();
    }
    writer.advanceTo(out);
    run.end = p;
    return run;
}

}  // namespace zanbo
