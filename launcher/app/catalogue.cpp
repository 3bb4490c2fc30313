/*
 * Holds the fixed table of the collection's games and hands it out through one accessor. Each row
 * is a GameInfo aggregate, filled field by field in the struct's declaration order, so adding or
 * moving a field in catalogue.h means every row here must change to match. Rows are referred to by
 * index 0 to kGameCount - 1 across the launcher, for example Games()[g] in the launch code.
 */
#include "launcher/app/catalogue.h"

namespace mirvel {

// The disc values below are placeholders: a release needs the real discs' own
// title IDs, art ids, sizes and checksums here.
static const GameInfo kGames[kGameCount] = {
    {"tambrel",
     "Tambrel",
     "tambrel.exe",
     "Korvanta/mirvel-collection",
     "Tambrel",
     0x5A5A0101u,
     910001u,
     {0.93f, 0.62f, 0.10f, 1.0f},
     "A courier crosses a drowned empire, one rooftop at a time.",
     "1.0.0.1",
     "7,038,844,928 bytes",
     "0F1E2D3C4B5A69788796A5B4C3D2E1F00112233A",
     "about 6.6 GB",
     "5A5A0101",
     "00112233445566778899AABBCCDDEEFF",
     "1A2B3C4D",
     "Tambrel (World).iso"},
    {"ostravo",
     "Ostravo'",
     "ostravo.exe",
     "Korvanta/mirvel-collection",
     "Ostravo",
     0x5A5A0102u,
     910002u,
     {0.90f, 0.22f, 0.20f, 1.0f},
     "A disgraced duelist returns to the city that exiled her.",
     "1.0.0.2",
     "7,271,202,816 bytes",
     "1F2E3D4C5B6A79889706A5B4C3D2E1F00112233B",
     "about 6.8 GB",
     "5A5A0102",
     "112233445566778899AABBCCDDEEFF00",
     "2B3C4D5E",
     "Ostravo' (World).iso"},
    {"vindral",
     "Vindral",
     "vindral.exe",
     "Korvanta/mirvel-collection",
     "Vindral",
     0x5A5A0103u,
     910003u,
     {0.18f, 0.48f, 0.90f, 1.0f},
     "The last lighthouse keeper sails north to relight the dark coast.",
     "1.0.0.3",
     "7,813,988,352 bytes",
     "2F3E4D5C6B7A89980716A5B4C3D2E1F00112233C",
     "about 7.3 GB",
     "5A5A0103",
     "2233445566778899AABBCCDDEEFF0011",
     "3C4D5E6F",
     "Vindral (World).iso"},
};

// Returns the static array itself, valid for the whole run; there is no bounds check, so callers
// must keep their index below kGameCount.
const GameInfo* Games() { return kGames; }

} // namespace mirvel
