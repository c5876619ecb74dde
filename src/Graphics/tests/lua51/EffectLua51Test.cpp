// The effect Lua host on the reference Lua 5.1 interpreter, the engine the screen-saver
// file links: the same blocks give the same text and the same refusals as on LuaJIT.
#include <Engine/Graphics/EffectLuaState.h>
#include <Engine/Graphics/LuaMetaText.h>

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

TEST(EffectLua51Test, BlocksRunOnTheReferenceInterpreter)
{
    EffectLuaState state;
    state.SetVariableTableName("Variable");
    state.RegisterFunction(EffectLuaHost::Print, "print");
    CLuaMetaText text;
    text.SetLuaState(&state);
    const std::string source = "<lua>print(_VERSION, ' ', Variable.Index, ' ', type(os.setlocale), ' ', "
                               "type(os.exit), ' ', type(dofile))</lua>|<lua>print(nil)</lua>";
    text.SetText(source.data(), source.size());
    text.Split();
    const int index = 3;
    text.Update({{"Index", &index}});
    EXPECT_TRUE(text.HasFailedBlocks()) << "print(nil) is refused";

    const std::string good = "<lua>print(_VERSION, ' ', Variable.Index, ' ', type(os.setlocale), ' ', "
                             "type(os.exit), ' ', type(dofile), ' ', Variable.Missing)</lua>";
    text.SetText(good.data(), good.size());
    text.Split();
    const std::set<std::string>& unknown = text.Update({{"Index", &index}});
    EXPECT_EQ(std::set<std::string>{"Missing"}, unknown);
    EXPECT_EQ("Lua 5.1 3 function nil nil 0", text.GetOutput());
}
