/*
 * Maps skin pack ids to theme numbers and back, separately for each kind of content.
 */
#include "game/data/skin_types.h"

namespace ShopDataPackId {

const char* DefaultId(ShopContentType type) {
    switch (type) {
        case ShopContentType::Fruit: return ThemeFruit::Default;
        case ShopContentType::Cloud: return ThemeCloud::Default;
        case ShopContentType::Background: return ThemeBackground::Default;
    }
    // Reached only by a value outside the enum, such as one cast from a number.
    return nullptr;
}

const char* HalloweenId(ShopContentType type) {
    switch (type) {
        case ShopContentType::Fruit: return ThemeFruit::Halloween;
        case ShopContentType::Cloud: return ThemeCloud::Halloween;
        case ShopContentType::Background: return ThemeBackground::Halloween;
    }
    return nullptr;
}

int32_t ToInt(ShopContentType type, const std::string& packId) {
    // Null is ruled out first, as a std::string must not be compared with a null pointer.
    const char* halloween = HalloweenId(type);
    return halloween && packId == halloween ? 2 : 1;
}

// A theme of 7 gives the Default id, which ToInt reads back as 1.
const char* FromInt(ShopContentType type, int32_t theme) { return theme == 2 ? HalloweenId(type) : DefaultId(type); }

}  // namespace ShopDataPackId
