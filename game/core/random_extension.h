#pragma once
#include <vector>

namespace engine {
class RandomStream;
}

class RandomExtension {
public:
    /// A weighted pick: the index i whose slice [s, s + w_i] holds a uniform draw in
    /// [0, sum]. An empty or one-entry list gives 0.
    static int RandomPercentage(const std::vector<float>& weights);
    /// The same pick drawn from stream.
    static int RandomPercentage(const std::vector<float>& weights, engine::RandomStream& stream);
};
