// The ArcWelding methods of the parameter sets that the controller stores:
// get, set and remove of each kind, applying weld parameters, and the
// characteristic curves. The methods of one kind differ from another's only
// in their names and texts, so each kind is one row of texts.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "arcwelding_class_binding.h"
#include "held_adapter.h"

namespace py = pybind11;
using qorvex::ArcWelding;

namespace pythonBind {

namespace {

using RemoveOne = void (ArcWelding::*)(const std::string&, std::error_code&) noexcept;
using RemoveMany = void (ArcWelding::*)(const std::vector<std::string>&, std::error_code&) noexcept;

// The default of MethodDoc::ecLine; rows with another wording for ec pass their own line.
constexpr const char* kEcLine = "ec (dict): 错误码字典，包含错误码和错误描述信息";
// Appended to a "Returns" text. As a plain char pointer it cannot be added to a string literal, so
// one operand has to be a std::string; that is why some rows wrap it in std::string(...).
constexpr const char* kValidWhenZero = "，在ec['ec']为0时有效，否则返回默认值";

// One parameter besides `ec`: its keyword, the name its docstring line
// shows (the keyword, but for a few methods), its type and its meaning.
struct Param {
    // The name a Python caller may use for the argument; changing it breaks calls that pass it by
    // keyword.
    std::string keyword;
    std::string type;
    std::string text;
    // Has to stay below keyword: members are initialized in declaration order, and this default
    // copies keyword. The copy is made once, so changing keyword later leaves docName as it was.
    std::string docName = keyword;
};

// Rows fill this by position. A row with its own ecLine but no return value must therefore pass ""
// for returns, and a method that takes only ec passes std::nullopt for param.
struct MethodDoc {
    std::string summary;
    std::optional<Param> param;
    std::string returns{};  // "Class: meaning", empty for None
    std::string ecLine = kEcLine;
};

// Builds the text from top to bottom: summary, Args with the parameter before ec, then Returns if
// there is one. For setWeaveAdaptiveData that gives the summary, a weaveAdaptiveData line and an
// ec line, with no Returns part since returns is empty.
std::string docstring(const MethodDoc& doc) {
    std::string text = doc.summary + "\n\nArgs:\n";
    if (doc.param) text += "    " + doc.param->docName + " (" + doc.param->type + "): " + doc.param->text + "\n";
    text += "    " + doc.ecLine;
    if (!doc.returns.empty()) text += "\n\nReturns:\n    " + doc.returns;
    return text;
}

// A method that may change the robot unless `kind` says it only reads
// (robot_gate.h).
template <auto Method>
void def(ArcWeldingClass& cls, const std::string& name, const MethodDoc& doc,
         RobotCall::Kind kind = RobotCall::changing) {
    using Params = typename detail::MemberTraits<decltype(Method)>::Params;
    // Params counts ec too, so two means one argument plus ec. The row must match the method: with
    // two, param is dereferenced and has to hold a value; with one, param has to be empty, or the
    // docstring would show an argument that the call does not take.
    if constexpr (std::tuple_size_v<Params> == 2) {
        // The keyword, name and docstring pointers may come from temporaries, because pybind11
        // copies these strings while it registers the function.
        cls.def(name.c_str(), heldEcAdapter<PyArcWelding, Method>(kind), py::arg(doc.param->keyword.c_str()),
                py::arg("ec"), docstring(doc).c_str());
    } else {
        cls.def(name.c_str(), heldEcAdapter<PyArcWelding, Method>(kind), py::arg("ec"), docstring(doc).c_str());
    }
}

// The texts of the methods of one named kind.
struct NamedSet {
    // Also spliced into the Python method names, so ArcOnData gives getArcOnData, setArcOnData and
    // removeArcOnData.
    std::string className;  // the record class; the methods are get<className> ...
    MethodDoc get;
    MethodDoc set;
    // Both removal forms are registered under one Python name and differ in their argument's type
    // and keyword.
    MethodDoc removeOne;
    MethodDoc removeMany;
};

// Marks the call as reading, which def would otherwise take as changing the robot.
template <auto Get>
void defGet(ArcWeldingClass& cls, const NamedSet& kind) {
    def<Get>(cls, "get" + kind.className, kind.get, RobotCall::reading);
}

template <auto Set>
void defSet(ArcWeldingClass& cls, const NamedSet& kind) {
    def<Set>(cls, "set" + kind.className, kind.set);
}

// The single-name form first: a str then never reaches the list form.
template <RemoveOne One, RemoveMany Many>
void defRemovals(ArcWeldingClass& cls, const NamedSet& kind) {
    def<One>(cls, "remove" + kind.className, kind.removeOne);
    // Joins the overload chain that the line above started. A list does not convert to a single
    // string, so such a call moves on to this form; the keyword, ending in Name or Names, also
    // tells the two apart.
    def<Many>(cls, "remove" + kind.className, kind.removeMany);
}

// The process sets (arc-on, weld, arc-off, weave, segment, laser track and
// laser search) whose texts all follow one pattern around their noun.
NamedSet processSet(const std::string& className, const std::string& keyword, const std::string& noun) {
    // Shared by both removal rows; the list form adds 列表 to it.
    const std::string removed = "要删除的" + noun + "名称";
    // The keyword is passed apart from the class name because their spelling differs. With
    // "ArcOffData", "arcoffData" and 收弧参数, get and the single removal take arcoffDataName, set
    // takes arcoffData and the batch removal takes arcoffDataNames.
    return NamedSet{className,
                    {"获取" + noun + "配置", Param{keyword + "Name", "str", noun + "名称"},
                     className + ": " + noun + "对象" + kValidWhenZero},
                    {"设置" + noun + "配置", Param{keyword, className, noun + "对象"}},
                    {"删除指定名称的" + noun, Param{keyword + "Name", "str", removed}},
                    {"批量删除" + noun, Param{keyword + "Names", "list[str]", removed + "列表"}}};
}

// The callers pass the same overloaded remove member twice; the types RemoveOne and RemoveMany
// pick the overload for each. Get and Set are deduced with auto, which cannot choose among
// overloads, so those members must have a single signature.
template <auto Get, auto Set, RemoveOne One, RemoveMany Many>
void defProcessSet(ArcWeldingClass& cls, const NamedSet& kind) {
    defGet<Get>(cls, kind);
    defSet<Set>(cls, kind);
    defRemovals<One, Many>(cls, kind);
}

// The sets whose texts the pattern does not give; they register set first.
template <auto Get, auto Set, RemoveOne One, RemoveMany Many>
void defDeviceSet(ArcWeldingClass& cls, const NamedSet& kind) {
    defSet<Set>(cls, kind);
    defGet<Get>(cls, kind);
    defRemovals<One, Many>(cls, kind);
}

// Current and voltage curves: get, set (computed and saved) and calculate
// (computed only).
template <auto Get, auto Set, auto Calculate>
struct Curve {
    // Goes into the method names: "Voltage" gives getVoltageCharacteristicCurveData and
    // calculateVoltageCurve.
    std::string kind;  // "Current" or "Voltage"
    std::string noun;  // 电流 or 电压

    // Kept apart from defCalculate so that the caller can register both curves' get and set before
    // either calculate.
    void defGetSet(ArcWeldingClass& cls) const {
        const std::string record = noun + "特性曲线参数对象";
        def<Get>(cls, "get" + kind + "CharacteristicCurveData",
                 {"获取" + noun + "特性曲线参数配置", Param{"name", "str", "文件名称"},
                  "CharacteristicCurveData: " + record + kValidWhenZero},
                 RobotCall::reading);
        def<Set>(cls, "set" + kind + "CharacteristicCurveData",
                 {"设置" + noun + "特性曲线参数配置，并执行计算和保存", dataParam()});
    }
    void defCalculate(ArcWeldingClass& cls) const {
        def<Calculate>(cls, "calculate" + kind + "Curve",
                       {"计算" + noun + "特性曲线参数，仅计算不保存", dataParam(),
                        "CharacteristicCurveData: 计算后的" + noun + "特性曲线参数对象" + kValidWhenZero});
    }
    // Set and calculate take the same argument, so they share its keyword and text. The text asks
    // for name and points only, since slope and intercept come out of the calculation.
    Param dataParam() const {
        return Param{"data", "CharacteristicCurveData", noun + "特性曲线参数对象，只需设置name和points"};
    }
};

}  // namespace

// Registers the sets that follow processSet's pattern, plus the methods that stand outside it.
// Where a row needs other words, it is edited before defProcessSet, because def turns the texts
// into docstrings at once.
void defProcessSetMethods(ArcWeldingClass& cls) {
    NamedSet arcOn = processSet("ArcOnData", "arconData", "起弧参数");
    // Changes the docstring line only; the accepted keyword stays arconDataName. Dereferencing
    // param is fine here because processSet fills it for get.
    arcOn.get.param->docName = "arcon_data_name";
    arcOn.get.param->text = "起弧参数名称，用于指定需要获取的起弧参数配置集";
    arcOn.get.returns = "ArcOnData: 起弧参数，在错误码为0时有效，如果错误码不为0，返回默认值";
    defProcessSet<&ArcWelding::getArcOnData, &ArcWelding::setArcOnData, &ArcWelding::removeArcOnData,
                  &ArcWelding::removeArcOnData>(cls, arcOn);

    NamedSet arc = processSet("ArcData", "arcData", "焊接参数");
    arc.get.returns = "\"ArcData\": 焊接参数对象" + std::string(kValidWhenZero);
    defProcessSet<&ArcWelding::getArcData, &ArcWelding::setArcData, &ArcWelding::removeArcData,
                  &ArcWelding::removeArcData>(cls, arc);
    // Has no get or remove counterpart, so it is registered directly. The Note sits inside the
    // summary, which puts it above Args in the finished docstring.
    def<&ArcWelding::enableArcData>(
        cls, "enableArcData",
        {"生效焊接参数\n\nNote:\n    "
         "在未运行时将焊接参数发送给焊机，观察焊机面板显示，用于检查通讯是否建立，设置是否准确，不保存",
         Param{"arcData", "ArcData", "焊接参数"}});

    defProcessSet<&ArcWelding::getArcOffData, &ArcWelding::setArcOffData, &ArcWelding::removeArcOffData,
                  &ArcWelding::removeArcOffData>(cls, processSet("ArcOffData", "arcoffData", "收弧参数"));
    defProcessSet<&ArcWelding::getWeaveData, &ArcWelding::setWeaveData, &ArcWelding::removeWeaveData,
                  &ArcWelding::removeWeaveData>(cls, processSet("WeaveData", "weaveData", "摆焊参数"));

    // There is one adaptive parameter set without a name, so get takes just ec and there is
    // nothing to remove by name.
    const std::string adaptive = "摆焊-自适应参数";
    def<&ArcWelding::getWeaveAdaptiveData>(
        cls, "getWeaveAdaptiveData",
        {"获取" + adaptive, std::nullopt,
         "WeaveAdaptiveData: " + adaptive + "，在错误码为0时有效，如果错误码不为0，返回默认值", "ec (dict): 错误码"},
        RobotCall::reading);
    def<&ArcWelding::setWeaveAdaptiveData>(
        cls, "setWeaveAdaptiveData",
        {"设置" + adaptive, Param{"weaveAdaptiveData", "WeaveAdaptiveData", adaptive}, "", "ec (dict): 错误码"});

    defProcessSet<&ArcWelding::getSegData, &ArcWelding::setSegData, &ArcWelding::removeSegData,
                  &ArcWelding::removeSegData>(cls, processSet("SegData", "segData", "间断焊参数"));
    defProcessSet<&ArcWelding::getLaserTrackData, &ArcWelding::setLaserTrackData, &ArcWelding::removeLaserTrackData,
                  &ArcWelding::removeLaserTrackData>(cls,
                                                     processSet("LaserTrackData", "laserTrackData", "激光跟踪参数"));
    defProcessSet<&ArcWelding::getLaserSearchData, &ArcWelding::setLaserSearchData, &ArcWelding::removeLaserSearchData,
                  &ArcWelding::removeLaserSearchData>(cls,
                                                      processSet("LaserSearchData", "laserSearchData", "激光寻位参数"));

    def<&ArcWelding::getIOSetting>(cls, "getIOSetting",
                                   {"获取IO设置", std::nullopt, "IOSetting: IO设置对象" + std::string(kValidWhenZero)});
    def<&ArcWelding::setIOSetting>(
        cls, "setIOSetting", {"设置IO设置，必须在未启用焊接时才能设置", Param{"ioSetting", "IOSetting", "IO设置对象"}});

    // The template arguments pick the C++ methods while the two strings pick the Python names and
    // texts; both must speak of the same quantity, which the compiler does not check.
    const Curve<&ArcWelding::getCurrentCharacteristicCurveData, &ArcWelding::setCurrentCharacteristicCurveData,
                &ArcWelding::calculateCurrentCurve>
        current{"Current", "电流"};
    const Curve<&ArcWelding::getVoltageCharacteristicCurveData, &ArcWelding::setVoltageCharacteristicCurveData,
                &ArcWelding::calculateVoltageCurve>
        voltage{"Voltage", "电压"};
    current.defGetSet(cls);
    voltage.defGetSet(cls);
    current.defCalculate(cls);
    voltage.defCalculate(cls);
}

// The keywords here are plain name and names, which processSet would have turned into
// handeyeDataName and handeyeDataNames, so the row is written out. The set method accepts
// handeyeData, though its docstring line shows handeyedata.
void defHandeyeSetMethods(ArcWeldingClass& cls) {
    const std::string record = "手眼标定结果对象";
    const NamedSet handeye{"HandeyeData",
                           {"获取指定名称的手眼标定结果", Param{"name", "str", "手眼标定结果文件号"},
                            "HandeyeData: " + record + kValidWhenZero},
                           {"添加设置手眼标定结果参数", Param{"handeyeData", "HandeyeData", record, "handeyedata"}},
                           {"删除指定名称的手眼标定结果", Param{"name", "str", "手眼标定文件号"}},
                           {"批量删除手眼标定结果", Param{"names", "list[str]", "手眼标定文件号列表"}}};
    defDeviceSet<&ArcWelding::getHandeyeData, &ArcWelding::setHandeyeData, &ArcWelding::removeHandeyeData,
                 &ArcWelding::removeHandeyeData>(cls, handeye);
}

void defLaserSensorSetMethods(ArcWeldingClass& cls) {
    // The removal docstrings show device_name and device_names, but the keywords that callers pass
    // are name and names.
    const NamedSet sensor{
        "LaserSensorCfg",
        {"获取指定名称的激光传感器配置参数", Param{"name", "str", "激光传感器名称"},
         "LaserSensorCfg: 激光传感器配置参数对象" + std::string(kValidWhenZero)},
        {"添加设置激光传感器配置参数", Param{"cfg", "LaserSensorCfg", "激光传感器基础配置数据"}},
        {"删除指定名称的激光传感器配置参数", Param{"name", "str", "激光传感器设备名称", "device_name"}},
        {"批量删除激光传感器配置参数", Param{"names", "list[str]", "激光传感器设备名称列表", "device_names"}}};
    defDeviceSet<&ArcWelding::getLaserSensorCfg, &ArcWelding::setLaserSensorCfg, &ArcWelding::removeLaserSensorCfg,
                 &ArcWelding::removeLaserSensorCfg>(cls, sensor);
}

void defArcTrackSetMethods(ArcWeldingClass& cls) {
    // Used by the set and removal rows; the get row keeps the default line. The "" before it in
    // those rows fills the returns position.
    const std::string ecLine = "ec (dict): 错误码，包含错误码和错误描述信息";
    const NamedSet track{"ArcTrackParam",
                         {"获取电弧跟踪参数设置", Param{"name", "str", "电弧跟踪参数文件号"},
                          "ArcTrackParam: 电弧跟踪参数" + std::string(kValidWhenZero)},
                         {"设置电弧跟踪参数", Param{"param", "ArcTrackParam", "电弧跟踪参数"}, "", ecLine},
                         {"删除电弧跟踪参数", Param{"name", "str", "电弧跟踪参数文件号"}, "", ecLine},
                         {"删除多个电弧跟踪参数", Param{"names", "list[str]", "电弧跟踪参数文件号列表"}, "", ecLine}};
    defDeviceSet<&ArcWelding::getArcTrackParam, &ArcWelding::setArcTrackParam, &ArcWelding::removeArcTrackParam,
                 &ArcWelding::removeArcTrackParam>(cls, track);
}

}  // namespace pythonBind
