<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="Back">
        <source>Back</source>
        <translation>Back</translation>
    </message>
    <message id="Done">
        <source>Done</source>
        <translation>Done</translation>
    </message>
    <message id="Cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="OK">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="Delete">
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message id="New">
        <source>New</source>
        <translation>New</translation>
    </message>
    <message id="Recent">
        <source>Recent</source>
        <translation>Recent</translation>
    </message>
    <message id="Popular">
        <source>Popular</source>
        <translation>Popular</translation>
    </message>
</context>
</TS>
