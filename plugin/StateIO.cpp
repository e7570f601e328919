#include "plugin/StateIO.h"

#include "plugin/Globals.h"

#include <cmath>

namespace StateIO
{
namespace
{
const juce::Identifier& idProperty()
{
    static const juce::Identifier id { "id" };
    return id;
}

const juce::Identifier& valueProperty()
{
    static const juce::Identifier id { "value" };
    return id;
}

bool hasTypeIgnoringCase (const juce::ValueTree& tree, const juce::String& type)
{
    return tree.getType().toString().equalsIgnoreCase (type);
}

int findParamById (const juce::String& id)
{
    const auto& table = Globals::paramTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (*table[i].id == id)
            return (int) i;
    return -1;
}

juce::String attributesText (const juce::XmlElement& e)
{
    juce::StringArray parts;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        parts.add (e.getAttributeName (i) + "=\"" + e.getAttributeValue (i) + "\"");
    return parts.joinIntoString (" ");
}
} // namespace

juce::String describe (ReadStatus status)
{
    switch (status)
    {
        case ReadStatus::ok:          return "a K340 Vela Tape state";
        case ReadStatus::empty:       return "the file is empty";
        case ReadStatus::notState:    return "not a saved state (no state header)";
        case ReadStatus::damaged:     return "the state is damaged: its XML text cannot be read";
        case ReadStatus::foreignRoot: return "a state of another product";
        case ReadStatus::tooLarge:    return "the file is too large to be a state";
        case ReadStatus::unreadable:  return "the file cannot be read";
    }
    return {};
}

bool isStateRoot (const juce::XmlElement& xml)
{
    return xml.getTagName().equalsIgnoreCase (Globals::PluginNameInPresetFile);
}

ReadResult readXml (const void* data, size_t size)
{
    ReadResult result;

    if (data == nullptr || size == 0)
        result.status = ReadStatus::empty;
    else if ((juce::int64) size > maxStateBytes)
        result.status = ReadStatus::tooLarge;
    else if (size <= 8 || juce::ByteOrder::littleEndianInt (data) != magicNumber)
        result.status = ReadStatus::notState;
    else if (auto xml = juce::AudioProcessor::getXmlFromBinary (data, (int) size))
    {
        result.status = isStateRoot (*xml) ? ReadStatus::ok : ReadStatus::foreignRoot;
        result.xml = std::move (xml);
    }
    else
        result.status = ReadStatus::damaged;

    return result;
}

ReadResult readXml (const juce::MemoryBlock& data)
{
    return readXml (data.getData(), data.getSize());
}

ReadStatus loadFile (const juce::File& file, juce::MemoryBlock& data)
{
    data.reset();

    if (! file.existsAsFile())
        return ReadStatus::unreadable;

    const auto size = file.getSize();
    if (size > maxStateBytes)
        return ReadStatus::tooLarge;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return ReadStatus::unreadable;

    // Bounded read: the file may have grown since its size was taken.
    in.readIntoMemoryBlock (data, (ssize_t) maxStateBytes + 1);

    if ((juce::int64) data.getSize() > maxStateBytes)
    {
        data.reset();
        return ReadStatus::tooLarge;
    }

    return data.isEmpty() ? ReadStatus::empty : ReadStatus::ok;
}

void writeXml (const juce::XmlElement& xml, juce::MemoryBlock& dest)
{
    dest.reset();
    juce::AudioProcessor::copyXmlToBinary (xml, dest);
}

void writeState (const juce::ValueTree& state, juce::MemoryBlock& dest)
{
    if (auto xml = state.createXml())
        writeXml (*xml, dest);
    else
        dest.reset();
}

juce::ValueTree readState (const void* data, size_t size)
{
    auto read = readXml (data, size);
    if (read.status != ReadStatus::ok)
        return {};

    auto tree = juce::ValueTree::fromXml (*read.xml);
    if (! tree.isValid())
        return {};

    // A root saved as "k340" must still be written back as "K340".
    if (tree.getType().toString() != Globals::PluginNameInPresetFile)
    {
        juce::ValueTree renamed { juce::Identifier (Globals::PluginNameInPresetFile) };
        renamed.copyPropertiesAndChildrenFrom (tree, nullptr);
        tree = renamed;
    }

    // "nan" and "inf" parse as numbers and would pass the parameter ranges' clamping.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto child = tree.getChild (i);
        if (child.hasType (juce::Identifier (Globals::pJUCETree)) && child.hasProperty (valueProperty())
            && ! std::isfinite ((double) child[valueProperty()]))
            tree.removeChild (i, nullptr);
    }

    return tree;
}

juce::ValueTree readState (const juce::MemoryBlock& data)
{
    return readState (data.getData(), data.getSize());
}

void setEXTRAState (juce::ValueTree& state, const juce::var& value, const juce::String& id,
                    const juce::String& type, juce::UndoManager* undoManager)
{
    bool found = false;

    for (auto child : state)
    {
        if (hasTypeIgnoringCase (child, type) && child.hasProperty (idProperty())
            && child[idProperty()].toString().equalsIgnoreCase (id))
        {
            child.setProperty (valueProperty(), value, undoManager);
            found = true;
        }
    }

    if (! found)
    {
        juce::ValueTree entry { juce::Identifier (type) };
        entry.setProperty (idProperty(), id, nullptr);
        entry.setProperty (valueProperty(), value, nullptr);
        state.appendChild (entry, undoManager);
    }
}

juce::var getEXTRAState (const juce::ValueTree& state, const juce::String& id, const juce::String& type)
{
    for (const auto& child : state)
        if (hasTypeIgnoringCase (child, type) && child.hasProperty (idProperty())
            && child[idProperty()].toString().equalsIgnoreCase (id))
            return child[valueProperty()];

    return invalidTreeText;
}

juce::Result formatDump (const juce::MemoryBlock& data, juce::String& text)
{
    text.clear();

    const auto read = readXml (data);
    if (read.status == ReadStatus::foreignRoot)
        return juce::Result::fail ("not a K340 Vela Tape state: the root element is <" + read.xml->getTagName() + ">");
    if (read.status != ReadStatus::ok)
        return juce::Result::fail (describe (read.status));

    const auto& table = Globals::paramTable();
    std::array<const juce::XmlElement*, Globals::NumParams> params {};
    juce::StringArray extras, others;

    for (auto* child : read.xml->getChildIterator())
    {
        const auto tag = child->getTagName();
        const auto id = child->getStringAttribute ("id");

        if (tag.equalsIgnoreCase (Globals::pJUCETree))
        {
            const int index = findParamById (id);
            if (index >= 0 && params[(size_t) index] == nullptr)
            {
                params[(size_t) index] = child;
                continue;
            }
        }
        else if (tag.equalsIgnoreCase (Globals::pEXTRATree) && child->hasAttribute ("id"))
        {
            extras.add ("  " + id.paddedRight (' ', 28) + " " + child->getStringAttribute ("value").quoted());
            continue;
        }

        others.add ("  <" + tag + " " + attributesText (*child) + ">");
    }

    juce::String out;
    out << "K340 Vela Tape state, " << (int) data.getSize() << " bytes\n";
    out << "Parameters:\n";

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& info = table[i];
        out << juce::String ((int) i + 1).paddedLeft (' ', 4) << "  " << info.id->paddedRight (' ', 28) << " "
            << juce::String (info.name).paddedRight (' ', 15) << " ";

        if (const auto* e = params[i]; e != nullptr && e->hasAttribute ("value"))
        {
            const auto value = e->getStringAttribute ("value");
            out << value.paddedRight (' ', 12) << " " << Globals::valueToText (info.text, value.getFloatValue());
        }
        else
        {
            out << "(not stored)";
        }
        out << "\n";
    }

    out << "EXTRA entries: " << extras.size() << "\n";
    for (const auto& line : extras)
        out << line << "\n";

    if (! others.isEmpty())
    {
        out << "Other entries: " << others.size() << "\n";
        for (const auto& line : others)
            out << line << "\n";
    }

    text = out;
    return juce::Result::ok();
}

juce::Result formatDump (const juce::File& file, juce::String& text)
{
    text.clear();
    juce::MemoryBlock data;
    const auto status = loadFile (file, data);
    if (status != ReadStatus::ok)
        return juce::Result::fail (file.getFullPathName() + ": " + describe (status));

    auto result = formatDump (data, text);
    if (result.failed())
        return juce::Result::fail (file.getFullPathName() + ": " + result.getErrorMessage());
    return result;
}
} // namespace StateIO
