// Boost.JSON's compiled part, built into the host once (Debian's Boost headers serve it;
// no Boost library is linked).
#include <boost/json/src.hpp>
