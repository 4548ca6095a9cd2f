// The built-in word list of word slugs: 355 distinct lower-case words of
// 3 to 6 letters, one a line. The order decides which slugs come first, so
// it must never change.
#include <algorithm>

#include "lib/base/strings.h"
#include "core/system/config/config.h"

namespace fernwick::config {

namespace {

constexpr std::string_view kSlugWordList =
    "acorn\namber\napple\napron\narch\naspen\natlas\nattic\nautumn\naxle\nbadge\nbagel\nbaker\n"
    "bamboo\nbanjo\nbarn\nbasil\nbasin\nbay\nbeach\nbeam\nbean\nbear\nbeech\nbell\nberry\n"
    "birch\nbison\nblade\nbloom\nboard\nboat\nbolt\nbone\nbook\nboot\nbow\nbowl\nbrass\nbread\n"
    "brick\nbridge\nbrook\nbroom\nbrush\nbud\nbugle\ncabin\ncable\ncactus\ncake\ncamel\ncamp\n"
    "canal\ncandle\ncanoe\ncanyon\ncape\ncard\ncargo\ncarrot\ncastle\ncedar\ncellar\nchalk\n"
    "chart\ncheese\ncherry\nchess\ncider\ncircle\ncitrus\nclay\ncliff\nclock\ncloud\nclover\n"
    "coast\ncobalt\ncocoa\ncomet\ncopper\ncoral\ncotton\ncove\ncrane\ncrater\ncreek\ncrest\n"
    "crow\ncrown\ncup\ndahlia\ndaisy\ndawn\ndeer\ndelta\ndenim\ndesk\ndew\ndingo\ndock\ndome\n"
    "door\ndove\ndragon\ndrum\ndune\neagle\necho\nelbow\nelk\nelm\nember\nfable\nfalcon\nfern\n"
    "ferry\nfield\nfig\nfinch\nfjord\nflag\nflame\nflax\nflint\nflute\nfoam\nforest\nfox\n"
    "frost\ngarden\ngarnet\ngate\ngecko\ngem\nginger\nglade\nglass\nglobe\nglove\ngoat\ngold\n"
    "goose\ngrain\ngrape\ngrass\ngravel\ngrove\ngull\nharbor\nhare\nharp\nhawk\nhazel\nheath\n"
    "hedge\nheron\nhill\nhive\nholly\nhoney\nhoop\nhorn\nhouse\niris\niron\nisland\nivory\nivy\n"
    "jade\njam\njar\njasper\njelly\njetty\nkayak\nkelp\nkettle\nkey\nkite\nkiwi\nknot\nkoala\n"
    "lace\nladder\nlagoon\nlake\nlamp\nlarch\nlark\nlatch\nlava\nleaf\nlemon\nlilac\nlily\n"
    "lime\nlinen\nlion\nllama\nlodge\nloft\nlotus\nlynx\nmadder\nmango\nmaple\nmarble\nmarket\n"
    "marsh\nmeadow\nmelon\nmesa\nmill\nmint\nmist\nmoss\nmoth\nmound\nmuffin\nmug\nnectar\n"
    "needle\nnest\nnickel\nnoodle\nnorth\nnutmeg\noak\noasis\noat\nocean\nolive\nonion\nopal\n"
    "orbit\norchid\notter\nowl\noyster\npaddle\npalm\npanda\npaper\nparrot\npasta\npeach\npear\n"
    "pebble\npecan\npepper\npetal\npiano\npier\npine\npixel\nplum\npond\npoppy\nporch\nprism\n"
    "puffin\npulley\nquail\nquartz\nquill\nrabbit\nradish\nraft\nrain\nraven\nreed\nreef\n"
    "ridge\nriver\nrobin\nrocket\nrope\nrose\nruby\nrudder\nsaddle\nsage\nsail\nsalmon\nsalt\n"
    "sand\nsatin\nscarf\nseal\nseed\nshell\nshore\nsilk\nsilver\nsky\nslate\nsled\nslope\nsnow\n"
    "socks\nsorrel\nspice\nspoon\nspruce\nsquid\nstar\nstone\nstorm\nstove\nstraw\nstream\n"
    "summit\nsun\nswan\ntable\ntango\nteal\nthorn\nthyme\ntide\ntiger\ntimber\ntoast\ntopaz\n"
    "torch\ntower\ntrail\ntree\ntrout\ntulip\ntundra\nturnip\ntwig\nvalley\nvelvet\nviolet\n"
    "walnut\nwave\nwhale\nwheat\nwillow\nwind\nwindow\nwing\nwinter\nwolf\nwood\nwool\nwren\n"
    "yard\nyarn\nyew\nzinc\n";

}  // namespace

std::vector<std::string> ParseSlugWords(std::string_view text) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string piece = base::TrimSpace(text.substr(start, end - start));
    if (!piece.empty() && std::find(words.begin(), words.end(), piece) == words.end()) {
      words.push_back(std::move(piece));
    }
    start = end + 1;
  }
  return words;
}

const std::vector<std::string>& SlugWords() {
  static const std::vector<std::string> words = ParseSlugWords(kSlugWordList);
  return words;
}

}  // namespace fernwick::config
