/*
 * Serves random draws from the current application's generator, or from one shared static
 * generator when no application exists. Each draw looks the generator up again.
 */
#include "engine/core/random.h"

#include "engine/core/application.h"

namespace engine {

std::mt19937_64& Random::Engine() {
    if (Application* app = Application::Current()) return app->random();
    return DetachedRandom();
}

std::mt19937_64& DetachedRandom() {
    static std::mt19937_64 generator{0x5EEDF00DULL};
    return generator;
}
void Random::InitState(uint64_t seed) { Engine().seed(seed); }
float Random::Value() {
    // 24 random bits over 2^24 - 1 so that both 0 and 1 can come out.
    uint64_t bits = Engine()() >> 40;
    return static_cast<float>(static_cast<double>(bits) / static_cast<double>((1u << 24) - 1));
}
float Random::Range(float a, float b) { return a + (b - a) * Value(); }
int Random::Range(int a, int b) {
    if (b <= a) return a;
    // The distribution includes both ends, hence b - 1: Range(0, 6) gives 0 to 5.
    std::uniform_int_distribution<int> dist(a, b - 1);
    return dist(Engine());
}

}  // namespace engine
