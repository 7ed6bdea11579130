#pragma once
#include <vector>

class RandomExtension {
public:
    /// A weighted pick: the index i whose slice [s, s + w_i] holds a uniform draw in
    /// [0, sum]. An empty or one-entry list gives 0.
    static int RandomPercentage(const std::vector<float>& weights);
};
